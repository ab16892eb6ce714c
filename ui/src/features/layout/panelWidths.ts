/**
 * Width arithmetic of the three-column layout: the side columns' bounds, a handle drag and the fit
 * of both columns to the window. Pure functions of the window's inner width and the current widths;
 * the layout hook feeds them the live values and stores what they answer.
 */

export type PanelId = "sidebar" | "inspector";

export const defaultSidebarWidth = 272;
export const minSidebarWidth = 228;
export const maxSidebarWidth = 360;
export const defaultInspectorWidth = 340;
export const minInspectorWidth = 300;
export const maxInspectorWidth = 460;
/** Kept free for the centre when the side columns are sized (the two handles are not counted). */
export const minCenterWidth = 560;
/** Below this inner width the side columns are drawers (the style sheet's `lg` breakpoint). */
export const wideLayoutMinWidth = 1024;

export interface ColumnWidths {
  sidebarWidth: number;
  inspectorWidth: number;
}

/** A column resize in progress: which column, where the pointer went down and the width then. */
export interface PanelDrag {
  panel: PanelId;
  startX: number;
  startWidth: number;
}

export function isNarrowWindow(windowWidth: number): boolean {
  return windowWidth < wideLayoutMinWidth;
}

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

/** The drag that a mouse-down on a handle at `pointerX` begins, or null on a narrow window. */
export function beginPanelDrag(
  panel: PanelId,
  pointerX: number,
  widths: ColumnWidths,
  windowWidth: number,
): PanelDrag | null {
  if (isNarrowWindow(windowWidth)) return null;
  const startWidth = panel === "sidebar" ? widths.sidebarWidth : widths.inspectorWidth;
  return { panel, startX: pointerX, startWidth };
}

/**
 * The dragged column's width with the pointer at `pointerX`. The column stays within its bounds,
 * and below its maximum only as far as the other column and the centre's reserve leave room; its
 * minimum wins when the window leaves no room at all. Dragging the right handle to the left widens
 * the right column.
 */
export function draggedWidth(drag: PanelDrag, pointerX: number, widths: ColumnWidths, windowWidth: number): number {
  const moved = pointerX - drag.startX;
  if (drag.panel === "sidebar") {
    const upper = Math.max(
      minSidebarWidth,
      Math.min(maxSidebarWidth, windowWidth - widths.inspectorWidth - minCenterWidth),
    );
    return Math.max(minSidebarWidth, Math.min(upper, drag.startWidth + moved));
  }
  const upper = Math.max(
    minInspectorWidth,
    Math.min(maxInspectorWidth, windowWidth - widths.sidebarWidth - minCenterWidth),
  );
  return Math.max(minInspectorWidth, Math.min(upper, drag.startWidth - moved));
}

/**
 * Both widths fitted to a wide window, or null on a narrow one (nothing changes there). Each width
 * is first held within its bounds; when the two still leave the centre less than its reserve, the
 * right column gives first, down to its minimum, then the left one, down to its minimum. At 1088 px
 * and below both are at their minimums and the centre gets less than the reserve.
 */
export function fittedWidths(widths: ColumnWidths, windowWidth: number): ColumnWidths | null {
  if (isNarrowWindow(windowWidth)) return null;
  const available = Math.max(minSidebarWidth + minInspectorWidth, windowWidth - minCenterWidth);
  let sidebarWidth = clamp(widths.sidebarWidth, minSidebarWidth, maxSidebarWidth);
  let inspectorWidth = clamp(widths.inspectorWidth, minInspectorWidth, maxInspectorWidth);
  const excess = sidebarWidth + inspectorWidth - available;
  if (excess > 0) {
    const cut = Math.min(excess, inspectorWidth - minInspectorWidth);
    inspectorWidth -= cut;
    const rest = excess - cut;
    if (rest > 0) sidebarWidth = Math.max(minSidebarWidth, sidebarWidth - rest);
  }
  return { sidebarWidth, inspectorWidth };
}
