/**
 * The Markdown renderer of answers is a page file of its own, so the first screen does not wait for
 * it: it is imported once the first screen is drawn, or as soon as an answer needs it, whichever
 * comes first. Until it has arrived, answers show as plain text.
 */
export type MarkdownRenderer = typeof import("./MarkdownMessage").MarkdownMessage;

let renderer: MarkdownRenderer | null = null;
let loading: Promise<MarkdownRenderer> | null = null;
const listeners = new Set<() => void>();

/**
 * Imports the renderer on the first call and tells the subscribers when it has arrived. A failed
 * load is forgotten, so the next call tries again; until then answers stay plain text.
 */
export function loadMarkdownRenderer(): Promise<MarkdownRenderer> {
  loading ??= import("./MarkdownMessage").then(
    (module) => {
      renderer = module.MarkdownMessage;
      for (const listener of listeners) listener();
      return renderer;
    },
    (failure: unknown) => {
      loading = null;
      throw failure;
    },
  );
  return loading;
}

/** The renderer once it has arrived, else null. */
export function loadedMarkdownRenderer(): MarkdownRenderer | null {
  return renderer;
}

/** Calls `listener` when the renderer arrives; returns the unsubscription. */
export function subscribeMarkdownRenderer(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Starts the import after the frame being drawn now has been painted, so that it is normally done
 * before the first answer; its failure is left to the answer that needs the renderer.
 */
export function preloadMarkdownRenderer(): void {
  const load = () => setTimeout(() => void loadMarkdownRenderer().catch(() => undefined), 0);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(load);
  else load();
}
