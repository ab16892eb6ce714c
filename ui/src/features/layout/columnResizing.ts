/**
 * The window side of the column layout: a handle's mouse-down begins a drag, the window's mouse
 * moves resize the dragged column, its mouse-up ends the drag, and every window resize fits both
 * columns to the new width. No React here; the layout hook hands in its state through `host`.
 */
import {
  beginPanelDrag,
  draggedWidth,
  fittedWidths,
  isNarrowWindow,
  type ColumnWidths,
  type PanelDrag,
  type PanelId,
} from "./panelWidths";

export interface ColumnResizingHost {
  /** The drag in progress, or null. */
  panelDrag: { current: PanelDrag | null };
  /** The current widths (the width mirrors, up to date between renders). */
  widths(): ColumnWidths;
  /** Stores new widths; called only when one of them changed. */
  storeWidths(widths: ColumnWidths): void;
  closeDrawers(): void;
  /** Told the layout's kind (drawers or columns) after every resize. */
  setNarrow(narrow: boolean): void;
}

/** What the resizing needs of the window: its width, its body and its events. */
export type ResizingWindow = Pick<Window, "innerWidth" | "document" | "addEventListener" | "removeEventListener">;

interface HandlePress {
  clientX: number;
  button: number;
  preventDefault(): void;
}

/** Mouse-down on a handle: begins a drag of that column, unless the window is narrow. */
export function startPanelDrag(host: ColumnResizingHost, win: ResizingWindow, panel: PanelId, event: HandlePress) {
  if (event.button !== 0) return;
  const drag = beginPanelDrag(panel, event.clientX, host.widths(), win.innerWidth);
  if (!drag) return;
  host.panelDrag.current = drag;
  win.document.body.style.userSelect = "none";
  win.document.body.style.cursor = "col-resize";
  event.preventDefault();
}

/** Ends a drag: no drag, and the body's selection and cursor styles cleared. */
export function endPanelDrag(host: ColumnResizingHost, win: ResizingWindow) {
  host.panelDrag.current = null;
  win.document.body.style.userSelect = "";
  win.document.body.style.cursor = "";
}

function store(host: ColumnResizingHost, next: ColumnWidths) {
  const current = host.widths();
  if (next.sidebarWidth !== current.sidebarWidth || next.inspectorWidth !== current.inspectorWidth) {
    host.storeWidths(next);
  }
}

/** Fits both columns to the window and closes the drawers; on a narrow window nothing changes. */
export function fitColumnsToWindow(host: ColumnResizingHost, win: ResizingWindow) {
  const narrow = isNarrowWindow(win.innerWidth);
  host.setNarrow(narrow);
  if (narrow) {
    // The handles are gone: a drag under way cannot go on, and must not leave its cursor behind.
    if (host.panelDrag.current) endPanelDrag(host, win);
    return;
  }
  store(host, fittedWidths(host.widths(), win.innerWidth)!);
  host.closeDrawers();
}

/** A pointer move while a drag is under way. */
export function movePanelDrag(host: ColumnResizingHost, win: ResizingWindow, event: { clientX: number; buttons: number }) {
  const drag = host.panelDrag.current;
  if (!drag) return;
  // No button held: the release happened where the window did not see it.
  if (event.buttons === 0 || isNarrowWindow(win.innerWidth)) {
    endPanelDrag(host, win);
    return;
  }
  const widths = host.widths();
  const width = draggedWidth(drag, event.clientX, widths, win.innerWidth);
  store(host, drag.panel === "sidebar" ? { ...widths, sidebarWidth: width } : { ...widths, inspectorWidth: width });
}

/**
 * Listens to the window for the page's lifetime: mouse moves and mouse-ups for drags (a lost focus
 * ends a drag too), resizes for the fit, which also runs once now. Answers the function that stops
 * listening and ends a drag left open.
 */
export function listenToWindow(host: ColumnResizingHost, win: ResizingWindow): () => void {
  const onMove = (event: Event) => movePanelDrag(host, win, event as MouseEvent);
  const onEnd = () => {
    if (host.panelDrag.current) endPanelDrag(host, win);
  };
  const onResize = () => fitColumnsToWindow(host, win);
  win.addEventListener("mousemove", onMove);
  win.addEventListener("mouseup", onEnd);
  win.addEventListener("blur", onEnd);
  win.addEventListener("resize", onResize);
  fitColumnsToWindow(host, win);
  return () => {
    win.removeEventListener("mousemove", onMove);
    win.removeEventListener("mouseup", onEnd);
    win.removeEventListener("blur", onEnd);
    win.removeEventListener("resize", onResize);
    onEnd();
  };
}
