import { asFields } from "./jsonFields";

/**
 * Reading the error bodies of the inference server. llama-server answers an error as
 * {"error":{"code":400,"message":"...","type":"..."}}; a request larger than the model's context
 * is the type "exceed_context_size_error" and may carry n_prompt_tokens and n_ctx. Other servers
 * of the same API say "context_length_exceeded", or only say it in their message.
 */

/** What an error body says, as far as it can be read. */
export interface ServerErrorDetails {
  /** The server's own message: the error's message, or the body's text; "" when there is none. */
  message: string;
  /** The request did not fit in the model's context. */
  contextExceeded: boolean;
  /** The request's size and the context's size in tokens, when the server gave both. */
  promptTokens: number | null;
  contextTokens: number | null;
}

/** The longest part of a server's message that is shown; the rest is cut with "...". */
const messageLimit = 300;

const contextMessagePattern = /context (?:size|length|window)|exceeds? the (?:available )?context/i;
// "request (71605 tokens) exceeds the available context size (2048 tokens)"
const countsInMessagePattern = /\((\d+) tokens?\)[^()]*context[^()]*\((\d+) tokens?\)/i;

function tokenCount(value: unknown): number | null {
  const number = typeof value === "string" && /^\d+$/.test(value.trim()) ? Number(value) : value;
  return typeof number === "number" && Number.isSafeInteger(number) && number > 0 ? number : null;
}

function shortened(text: string): string {
  const oneLine = text.replace(/\s+/g, " ").trim();
  return oneLine.length > messageLimit ? `${oneLine.slice(0, messageLimit)}...` : oneLine;
}

/** Reads an error body: a JSON error object, or any other text taken as the message. */
export function readServerError(body: string): ServerErrorDetails {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = null;
  }
  const root = asFields(parsed);
  const error = asFields(root?.error) ?? root;
  let message = "";
  if (typeof root?.error === "string") message = root.error;
  else if (typeof error?.message === "string") message = error.message;
  else if (!root) message = body;
  message = shortened(message);

  const kind = [error?.type, error?.code].filter((value) => typeof value === "string").join(" ");
  const contextExceeded =
    /exceed_context_size|context_length_exceeded/i.test(kind) || contextMessagePattern.test(message);

  let promptTokens = tokenCount(error?.n_prompt_tokens);
  let contextTokens = tokenCount(error?.n_ctx);
  if (promptTokens === null || contextTokens === null) {
    const counts = contextExceeded ? countsInMessagePattern.exec(message) : null;
    promptTokens = counts ? tokenCount(counts[1]) : null;
    contextTokens = counts ? tokenCount(counts[2]) : null;
  }
  return { message, contextExceeded, promptTokens, contextTokens };
}

/** An integer with a dot between groups of three digits, as Spanish writes it: 71.605. */
export function groupedNumber(value: number): string {
  return String(value).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

/** The user's text for a request that does not fit in the context, with the sizes when known. */
export function contextErrorText(details: Pick<ServerErrorDetails, "promptTokens" | "contextTokens">): string {
  const { promptTokens, contextTokens } = details;
  const sizes =
    promptTokens !== null && contextTokens !== null
      ? ` (${groupedNumber(promptTokens)} de ${groupedNumber(contextTokens)} tokens)`
      : "";
  return `El mensaje no cabe en el contexto del modelo${sizes}. Acorta el texto o aumenta el contexto.`;
}
