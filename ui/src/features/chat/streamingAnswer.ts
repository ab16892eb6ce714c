import { useCallback, useSyncExternalStore } from "react";

/**
 * The text of the answer that is streaming, kept apart from the page state so that each streamed
 * piece redraws only the answer's own bubble. It belongs to the answer placeholder whose id it
 * names; a new turn starts it afresh.
 */
export class StreamingAnswer {
  private id: string | null = null;
  private text = "";
  private readonly listeners = new Set<() => void>();

  start(id: string): void {
    this.id = id;
    this.text = "";
    this.notify();
  }

  append(piece: string): void {
    this.text += piece;
    this.notify();
  }

  /** The streamed text of the placeholder `id`, or the empty text for any other message. */
  textOf(id: number | string): string {
    return id === this.id ? this.text : "";
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The streamed text of one message; the component redraws only when that text changes. */
export function useStreamedText(answer: StreamingAnswer, id: number | string): string {
  const read = useCallback(() => answer.textOf(id), [answer, id]);
  return useSyncExternalStore(answer.subscribe, read, read);
}
