/** One content part of a user message that carries images. */
export type ChatContentPart =
  | { type: "text"; text: string }
  | { type: "image_url"; image_url: { url: string } };

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string | ChatContentPart[];
}

export interface StreamChatOptions {
  /** The loopback port of the running server, as its start answered it. */
  port: number;
  /** The key of the running server, as its start answered it; sent as the bearer token. */
  apiKey: string;
  messages: ChatMessage[];
  temperature: number;
  topP: number;
  maxTokens: number;
  signal?: AbortSignal;
  onUpdate: (piece: string) => void;
}

const answerFields: ReadonlyArray<(choice: Fields, delta: Fields) => unknown> = [
  (_c, d) => d.content,
  (_c, d) => d.text,
  (c) => c.text,
  (c) => asFields(c.message).content,
];

const reasoningFields: ReadonlyArray<(choice: Fields, delta: Fields) => unknown> = [
  (_c, d) => d.reasoning_content,
  (_c, d) => d.reasoning,
  (_c, d) => d.thinking,
  (c) => asFields(c.message).reasoning_content,
];

type Fields = Record<string, unknown>;

function asFields(value: unknown): Fields {
  return value !== null && typeof value === "object" ? (value as Fields) : {};
}

/** The first field that holds a string, even an empty one; "" when none does. */
function firstText(
  fields: ReadonlyArray<(choice: Fields, delta: Fields) => unknown>,
  choice: Fields,
  delta: Fields,
): string {
  for (const read of fields) {
    const value = read(choice, delta);
    if (typeof value === "string") return value;
  }
  return "";
}

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

/**
 * The server answered the request with an error status. The message is the one the error box
 * shows; status, reason phrase and the trimmed body are kept for a caller that explains the
 * error in its own words.
 */
export class ServerAnswerError extends Error {
  readonly status: number;
  readonly statusText: string;
  readonly body: string;

  constructor(status: number, statusText: string, body: string) {
    const head = `Error en el servidor local: ${status} ${statusText}`;
    super(body ? `${head} - ${body}` : head);
    this.status = status;
    this.statusText = statusText;
    this.body = body;
  }
}

/**
 * The answer's stream ended before the server ended the answer: the body closed or broke without
 * a finish reason or "[DONE]" (the server died, or was stopped). `partial` holds what came, as a
 * finished call would hand it back (the answer text, else the reasoning text), possibly empty.
 */
export class StreamCutError extends Error {
  readonly partial: string;

  constructor(partial: string, cause?: unknown) {
    super("La respuesta del servidor local se interrumpio antes de terminar.", { cause });
    this.partial = partial;
  }
}

/**
 * Sends one streamed chat-completions request to the local inference server and reads its
 * server-sent events. Every non-empty piece of answer text goes to onUpdate as soon as its line
 * has been read; the promise resolves with the whole answer, or with the reasoning text when the
 * model sent no answer text at all. A stream that ends before the server ended the answer (no
 * event with a finish reason and no "[DONE]") fails with a `StreamCutError` holding what came; an
 * error status fails with a `ServerAnswerError`.
 */
export async function streamChatCompletion(options: StreamChatOptions): Promise<string> {
  const { signal } = options;
  try {
    return await readCompletion(options);
  } catch (failure) {
    // Whatever the abort interrupted (the request, an error body, the event stream), the caller
    // recognises it by the name AbortError, also when the signal was aborted with another reason.
    if (signal?.aborted && !(failure instanceof DOMException && failure.name === "AbortError")) {
      throw abortError();
    }
    throw failure;
  }
}

async function readCompletion(options: StreamChatOptions): Promise<string> {
  const { port, apiKey, messages, temperature, topP, maxTokens, signal, onUpdate } = options;
  const response = await fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Authorization: `Bearer ${apiKey}`,
    },
    body: JSON.stringify({
      messages,
      temperature,
      top_p: topP,
      max_tokens: maxTokens,
      stream: true,
    }),
    signal,
  });

  if (!response.ok) {
    let body = "";
    try {
      body = (await response.text()).trim();
    } catch {
      body = "";
    }
    throw new ServerAnswerError(response.status, response.statusText, body);
  }
  if (!response.body) {
    throw new Error("El modelo local no devolvio un cuerpo de datos.");
  }

  let answer = "";
  let reasoning = "";
  // The server ends an answer with an event that carries a finish reason, then "[DONE]".
  let ended = false;

  const handleLine = (rawLine: string) => {
    const line = rawLine.trim();
    if (!line.startsWith("data:")) return;
    const payload = line.slice(5).trim();
    if (payload === "[DONE]") ended = true;
    if (!payload || payload === "[DONE]") return;
    const event = asFields(JSON.parse(payload));
    const choices = event.choices;
    const choice = asFields(Array.isArray(choices) ? choices[0] : undefined);
    if (typeof choice.finish_reason === "string" && choice.finish_reason !== "") ended = true;
    const delta = asFields(choice.delta);
    const piece = firstText(answerFields, choice, delta);
    if (piece) {
      answer += piece;
      onUpdate(piece);
      return;
    }
    reasoning += firstText(reasoningFields, choice, delta);
  };

  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (failure) {
        // The body broke after the server had answered: the answer was cut, not refused.
        if (signal?.aborted) throw abortError();
        throw new StreamCutError(answer || reasoning, failure);
      }
      if (signal?.aborted) throw abortError();
      const { done, value } = chunk;
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      const lines = buffer.split("\n");
      buffer = lines.pop() ?? "";
      for (const line of lines) handleLine(line);
    }
    buffer += decoder.decode();
    try {
      handleLine(buffer);
    } catch (failure) {
      // A stream cut inside its last event leaves half a line: part of the cut, not bad data.
      if (ended) throw failure;
      throw new StreamCutError(answer || reasoning, failure);
    }
  } catch (failure) {
    reader.cancel().catch(() => undefined);
    throw failure;
  }

  if (!ended) throw new StreamCutError(answer || reasoning);
  return answer || reasoning;
}
