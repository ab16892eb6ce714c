/** A rectangle in window coordinates, as `getBoundingClientRect` gives it. */
export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Where a pop-up menu stands in the window, in fixed coordinates. */
export interface MenuPlacement {
  top: number;
  left: number;
  /** Set when the menu is taller than the room on either side: it then scrolls. */
  maxHeight: number | null;
  /** False while its button is out of view (scrolled away in its list, or in a closed drawer). */
  visible: boolean;
}

/** Space kept between the menu and its button, and between the menu and the window's edges. */
export const menuGap = 4;
export const windowMargin = 8;

/**
 * Places a menu of the given size by its button: under it, right edges aligned, when it fits in the
 * window; above it when it fits there instead; else pinned to the top of the window at the window's
 * height, scrolling. Always inside the window horizontally. `clip` is the part of the window in which
 * the button can be seen (its scrolling list); a button outside it hides the menu.
 */
export function placeMenu(
  button: Box,
  clip: Box,
  menu: { width: number; height: number },
  windowSize: { width: number; height: number },
): MenuPlacement {
  const maxLeft = windowSize.width - windowMargin - menu.width;
  const left = Math.max(windowMargin, Math.min(maxLeft, button.right - menu.width));
  const below = button.bottom + menuGap;
  const above = button.top - menuGap - menu.height;
  let top: number;
  let maxHeight: number | null = null;
  if (below + menu.height <= windowSize.height - windowMargin) top = below;
  else if (above >= windowMargin) top = above;
  else {
    top = windowMargin;
    maxHeight = Math.max(0, windowSize.height - 2 * windowMargin);
  }
  const middle = (button.top + button.bottom) / 2;
  const laidOut = button.bottom > button.top;
  const visible =
    !laidOut ||
    (middle >= Math.max(clip.top, 0) &&
      middle <= Math.min(clip.bottom, windowSize.height) &&
      button.right > Math.max(clip.left, 0) &&
      button.left < Math.min(clip.right, windowSize.width));
  return { top, left, maxHeight, visible };
}
