/**
 * When the web view's process ends (a crash, the memory limit), the window loads the page again
 * with the query flag "recargada" ("fallo" or "memoria"). The page then starts afresh, the engine
 * counted as stopped, and tells the user what happened in the error box. The flag is taken out of
 * the address, so that a later reload does not tell it again.
 */
const notices: Record<string, string> = {
  fallo:
    "La vista de Corvix se cerró por un fallo y se volvió a cargar. Si había una respuesta en curso, se perdió; inicia el motor de nuevo para seguir conversando.",
  memoria:
    "La vista de Corvix se quedó sin memoria y se volvió a cargar. Si había una respuesta en curso, se perdió; inicia el motor de nuevo para seguir conversando.",
};

/** The notice for the address `href`, or null, and the address without the flag. */
export function reloadNoticeOf(href: string): { notice: string | null; cleaned: string | null } {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return { notice: null, cleaned: null };
  }
  const flag = url.searchParams.get("recargada");
  if (flag === null) return { notice: null, cleaned: null };
  url.searchParams.delete("recargada");
  return { notice: Object.hasOwn(notices, flag) ? notices[flag] : notices.fallo, cleaned: url.toString() };
}

function takeReloadNotice(): string | null {
  if (typeof window === "undefined") return null;
  const { notice, cleaned } = reloadNoticeOf(window.location.href);
  if (cleaned !== null) window.history.replaceState(window.history.state, "", cleaned);
  return notice;
}

/** The notice of this page load, read once when the page starts. */
export const reloadNotice: string | null = takeReloadNotice();
