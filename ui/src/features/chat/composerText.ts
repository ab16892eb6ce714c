import { useSyncExternalStore } from "react";

/**
 * The text typed in the composer. It is kept outside the page's shared state: a keystroke then
 * draws the composer alone, while the turn reads the text when it is sent and the sidebar's "Chat"
 * clears it.
 */
export class ComposerText {
  private text = "";
  private readonly listeners = new Set<() => void>();

  readonly get = (): string => this.text;

  /** Takes the new text, or a function of the current text that gives it. */
  readonly set = (next: string | ((current: string) => string)): void => {
    const text = typeof next === "function" ? next(this.text) : next;
    if (text === this.text) return;
    this.text = text;
    for (const listener of this.listeners) listener();
  };

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

/** The composer's text, drawing the calling component again whenever it changes. */
export function useComposerText(composerText: ComposerText): string {
  return useSyncExternalStore(composerText.subscribe, composerText.get);
}
