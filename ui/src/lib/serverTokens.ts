import type { ChatMessage } from "./chatStream";
import { asFields } from "./jsonFields";

/**
 * Token counts from the running llama-server itself: its context size (GET /props), the prompt a
 * list of chat messages becomes under the model's own chat template (POST /apply-template) and the
 * number of tokens of a text (POST /tokenize). Every call carries the server's key, like the chat
 * requests. A server that lacks these paths, or answers something unreadable, fails the call with
 * a `TokenCountError`.
 */

export interface ServerAddress {
  port: number;
  apiKey: string;
}

export class TokenCountError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "TokenCountError";
  }
}

function positiveCount(value: unknown): number | null {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : null;
}

async function call(server: ServerAddress, method: "GET" | "POST", path: string, body: unknown, signal?: AbortSignal) {
  const response = await fetch(`http://127.0.0.1:${server.port}${path}`, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${server.apiKey}` },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  if (!response.ok) throw new TokenCountError(`${path}: ${response.status} ${text.slice(0, 200)}`);
  try {
    return asFields(JSON.parse(text));
  } catch {
    throw new TokenCountError(`${path}: no JSON`);
  }
}

/** The context of one request in tokens, as the server reports it (a slot's context). */
export async function serverContextSize(server: ServerAddress, signal?: AbortSignal): Promise<number> {
  const props = await call(server, "GET", "/props", undefined, signal);
  const size =
    positiveCount(asFields(props?.default_generation_settings)?.n_ctx) ?? positiveCount(props?.n_ctx) ?? null;
  if (size === null) throw new TokenCountError("/props: no n_ctx");
  return size;
}

/** The number of tokens of a text, special tokens (the beginning-of-text one) added when `addSpecial`. */
export async function textTokenCount(
  server: ServerAddress,
  text: string,
  addSpecial: boolean,
  signal?: AbortSignal,
): Promise<number> {
  if (text === "" && !addSpecial) return 0;
  const answer = await call(server, "POST", "/tokenize", { content: text, add_special: addSpecial }, signal);
  const tokens = answer?.tokens;
  if (!Array.isArray(tokens)) throw new TokenCountError("/tokenize: no tokens");
  return tokens.length;
}

/** The number of tokens of the prompt the server makes of these messages, as a chat request would. */
export async function promptTokenCount(
  server: ServerAddress,
  messages: ChatMessage[],
  signal?: AbortSignal,
): Promise<number> {
  const answer = await call(server, "POST", "/apply-template", { messages }, signal);
  const prompt = answer?.prompt;
  if (typeof prompt !== "string") throw new TokenCountError("/apply-template: no prompt");
  return textTokenCount(server, prompt, true, signal);
}
