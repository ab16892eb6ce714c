/**
 * When the page's first screen is complete. The start-up sequence selects the first project; the
 * selection's reactions then load its chats and open the first chat's messages. The workspace
 * notes each applied load here, and the start-up waits for the loads its selection set off, lets
 * the browser paint them and then sets the performance mark `workspaceDrawnMark`, which the
 * start-up benchmark reads.
 */
export const workspaceDrawnMark = "corvix:workspace-drawn";

type LoadKind = "chats" | "messages";

const waiting = new Map<LoadKind, Array<() => void>>();

/** A load of a project's chats, or of a chat's messages, has ended (applied or failed). */
export function noteLoadEnded(kind: LoadKind): void {
  const resolvers = waiting.get(kind);
  if (!resolvers) return;
  waiting.delete(kind);
  for (const resolve of resolvers) resolve();
}

/**
 * Resolves when the next load of that kind ends. Ask before starting what sets the load off, so
 * that its end cannot be missed.
 */
export function nextLoadEnd(kind: LoadKind): Promise<void> {
  return new Promise((resolve) => {
    waiting.set(kind, [...(waiting.get(kind) ?? []), resolve]);
  });
}

/** Resolves after the frame that is being prepared now has been painted. */
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") {
      setTimeout(resolve, 0);
      return;
    }
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

/** Sets the mark once per page. */
export function markWorkspaceDrawn(): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  if (performance.getEntriesByName(workspaceDrawnMark).length > 0) return;
  performance.mark(workspaceDrawnMark);
}
