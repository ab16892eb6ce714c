/**
 * When the page's first screen is complete. The start-up sequence selects the first project; the
 * selection's reactions then load its chats and open the first chat's messages. The workspace
 * notes each applied load here, and the start-up waits for the loads its selection set off, lets
 * the browser paint them and then sets the performance mark `workspaceDrawnMark`, which the
 * start-up benchmark reads.
 */
export const workspaceDrawnMark = "corvix:workspace-drawn";

type LoadKind = "chats" | "messages";

const waiting = new Map<string, Array<() => void>>();

function keyOf(kind: LoadKind, id: number): string {
  return `${kind}:${id}`;
}

/** A load of the chats of a project, or of the messages of a chat, has ended (applied or failed). */
export function noteLoadEnded(kind: LoadKind, id: number): void {
  const key = keyOf(kind, id);
  const resolvers = waiting.get(key);
  if (!resolvers) return;
  waiting.delete(key);
  for (const resolve of resolvers) resolve();
}

/** Resolves when the next load of that kind for that id ends. */
export function nextLoadEnd(kind: LoadKind, id: number): Promise<void> {
  return new Promise((resolve) => {
    const key = keyOf(kind, id);
    waiting.set(key, [...(waiting.get(key) ?? []), resolve]);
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
