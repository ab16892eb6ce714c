import type { ChatMessage } from "../../lib/chatStream";
import type { DisplayMessage } from "../../lib/types";
import { groupedNumber } from "../../lib/serverErrors";
import { promptTokenCount, serverContextSize, textTokenCount, type ServerAddress } from "../../lib/serverTokens";

/** The parts of a turn's prompt that can make it too large for the context by themselves. */
export type PromptPart = "system" | "message" | "documents";

/**
 * Even without any history the turn does not fit in the model's context: `part` is the largest
 * part of the prompt, `promptTokens` the prompt's size and `contextTokens` the context's.
 */
export class ContextOverflowError extends Error {
  readonly part: PromptPart;
  readonly promptTokens: number;
  readonly contextTokens: number;

  constructor(part: PromptPart, promptTokens: number, contextTokens: number) {
    super(contextOverflowText(part, promptTokens, contextTokens));
    this.name = "ContextOverflowError";
    this.part = part;
    this.promptTokens = promptTokens;
    this.contextTokens = contextTokens;
  }
}

/** The user's text for a turn whose own prompt does not fit, blaming the part that weighs most. */
export function contextOverflowText(part: PromptPart, promptTokens: number, contextTokens: number): string {
  const sizes = `(${groupedNumber(promptTokens)} de ${groupedNumber(contextTokens)} tokens)`;
  switch (part) {
    case "system":
      return `Las instrucciones y la memoria del proyecto no caben en el contexto del modelo ${sizes}. Acorta las instrucciones o la memoria del proyecto, o aumenta el contexto.`;
    case "documents":
      return `Los documentos adjuntos no caben en el contexto del modelo ${sizes}. Adjunta menos texto o aumenta el contexto.`;
    default:
      return `El mensaje no cabe en el contexto del modelo ${sizes}. Acorta el texto o aumenta el contexto.`;
  }
}

/** The part that weighs most; on a tie the message, then the documents, then the system message. */
export function largestPart(tokens: Record<PromptPart, number>): PromptPart {
  const order: PromptPart[] = ["message", "documents", "system"];
  return order.reduce((best, part) => (tokens[part] > tokens[best] ? part : best), order[0]);
}

/**
 * The room a turn keeps for its answer: the max_tokens it asks for, but never more than half the
 * context, so that a turn asking for more than the context holds still takes some history along.
 */
export function answerRoom(maxTokens: number, contextTokens: number): number {
  return Math.max(0, Math.min(maxTokens, Math.floor(contextTokens / 2)));
}

/**
 * Where the window may begin: every user entry, so that a shortened window still opens with a
 * question and an exchange is never cut in the middle. The turn's own message (the last entry)
 * always goes.
 */
function exchangeStarts(window: readonly DisplayMessage[]): number[] {
  const starts: number[] = [];
  window.forEach((entry, index) => {
    if (entry.role === "user") starts.push(index);
  });
  if (starts.at(-1) !== window.length - 1) starts.push(window.length - 1);
  return starts;
}

export type WindowFit = { window: DisplayMessage[]; promptTokens: number } | { overflow: number };

/**
 * The most recent whole exchanges of `window` (whose last entry is the turn's message) that fit in
 * `contextTokens` with `room` tokens left for the answer. `measure` gives the prompt's size with a
 * shortened window; a prompt's size only grows with the window, so the search halves its range.
 * With no history at all the prompt may still leave less room than asked (the answer then ends
 * where the context ends); it fails only when that prompt leaves no token for the answer, with
 * `overflow` holding its size.
 */
export async function fitWindow(
  window: readonly DisplayMessage[],
  measure: (window: DisplayMessage[]) => Promise<number>,
  contextTokens: number,
  room: number,
): Promise<WindowFit> {
  const starts = exchangeStarts(window);
  const tail = (keep: number) => window.slice(starts[starts.length - 1 - keep]);
  const budget = contextTokens - room;
  let most = starts.length - 1;
  const whole = await measure(tail(most));
  if (whole <= budget) return { window: tail(most), promptTokens: whole };
  const bare = most === 0 ? whole : await measure(tail(0));
  if (bare >= contextTokens) return { overflow: bare };
  if (bare > budget || most === 0) return { window: tail(0), promptTokens: bare };
  // tail(fewest) fits, tail(most) does not.
  let fewest = 0;
  let fewestTokens = bare;
  while (most - fewest > 1) {
    const middle = Math.floor((fewest + most) / 2);
    const tokens = await measure(tail(middle));
    if (tokens <= budget) {
      fewest = middle;
      fewestTokens = tokens;
    } else {
      most = middle;
    }
  }
  return { window: tail(fewest), promptTokens: fewestTokens };
}

/** How long the server may take to count a turn's prompt before the turn goes without counting. */
export const countingTimeoutMs = 10000;

export interface ServerWindowRequest {
  server: ServerAddress;
  /** The history window, its last entry the turn's own message. */
  window: DisplayMessage[];
  /** The request's messages for a window, as they would be sent (text only). */
  promptMessages: (window: DisplayMessage[]) => ChatMessage[];
  /** The parts of the turn's prompt, to name the one that weighs most when it cannot fit. */
  systemText: string;
  typedText: string;
  promptText: string;
  maxTokens: number;
  /** The turn's abort: a stop ends the counting with an AbortError. */
  signal: AbortSignal;
}

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

/**
 * The window the turn sends: the most recent whole exchanges that fit in the server's context
 * with the system message, the turn's message and room for its answer, counted by the server's
 * own template and tokenizer. A turn whose prompt cannot fit even alone fails with a
 * `ContextOverflowError`. When the server cannot count (it lacks the paths, answers nonsense or
 * takes longer than `countingTimeoutMs`), the window goes as it is and the server has the last word.
 */
export async function fitWindowToServer(request: ServerWindowRequest): Promise<DisplayMessage[]> {
  const { server, signal } = request;
  if (signal.aborted) throw abortError();
  const counting = new AbortController();
  const stop = () => counting.abort();
  signal.addEventListener("abort", stop);
  const timer = setTimeout(stop, countingTimeoutMs);
  try {
    // Asked at every turn: a loopback request that costs less than a millisecond.
    const contextTokens = await serverContextSize(server, counting.signal);
    const fit = await fitWindow(
      request.window,
      (window) => promptTokenCount(server, request.promptMessages(window), counting.signal),
      contextTokens,
      answerRoom(request.maxTokens, contextTokens),
    );
    if ("window" in fit) return fit.window;
    const count = (text: string) => textTokenCount(server, text, false, counting.signal);
    const [system, message, prompt] = await Promise.all([
      count(request.systemText),
      count(request.typedText),
      request.promptText === request.typedText ? Promise.resolve(0) : count(request.promptText),
    ]);
    const documents = prompt === 0 ? 0 : Math.max(0, prompt - message);
    throw new ContextOverflowError(largestPart({ system, message, documents }), fit.overflow, contextTokens);
  } catch (failure) {
    if (signal.aborted) throw abortError();
    if (failure instanceof ContextOverflowError) throw failure;
    console.error("No se pudo contar el contexto del turno:", failure);
    return request.window;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener("abort", stop);
  }
}
