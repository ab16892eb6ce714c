import { describe, expect, it } from "vitest";
import {
  beginPanelDrag,
  defaultInspectorWidth,
  defaultSidebarWidth,
  draggedWidth,
  fittedWidths,
  isNarrowWindow,
  type ColumnWidths,
} from "./panelWidths";

const defaults: ColumnWidths = { sidebarWidth: defaultSidebarWidth, inspectorWidth: defaultInspectorWidth };
const handles = 24;

describe("fittedWidths", () => {
  it.each([
    // window, widths before, widths after
    [1600, defaults, defaults],
    [1200, defaults, defaults],
    [1100, defaults, { sidebarWidth: 240, inspectorWidth: 300 }],
    [1088, defaults, { sidebarWidth: 228, inspectorWidth: 300 }],
    [1024, defaults, { sidebarWidth: 228, inspectorWidth: 300 }],
    // the right column gives first, and only what is needed
    [1300, { sidebarWidth: 360, inspectorWidth: 460 }, { sidebarWidth: 360, inspectorWidth: 380 }],
    // widths out of bounds are brought back within them even when the window has room
    [1900, { sidebarWidth: 100, inspectorWidth: 900 }, { sidebarWidth: 228, inspectorWidth: 460 }],
  ])("at %i px fits %o to %o", (windowWidth, before, after) => {
    expect(fittedWidths(before, windowWidth)).toEqual(after);
  });

  it("leaves the centre its reserve down to 1088 px and less below", () => {
    const centre = (w: number) => {
      const fitted = fittedWidths(defaults, w)!;
      return w - fitted.sidebarWidth - fitted.inspectorWidth - handles;
    };
    expect(centre(1100)).toBe(536);
    expect(centre(1088)).toBe(536);
    expect(centre(1024)).toBe(472);
  });

  it("changes nothing on a narrow window", () => {
    expect(isNarrowWindow(1023)).toBe(true);
    expect(isNarrowWindow(1024)).toBe(false);
    expect(fittedWidths(defaults, 1023)).toBeNull();
    expect(fittedWidths(defaults, 500)).toBeNull();
  });
});

describe("column drag", () => {
  it("starts from the column's own width and not on a narrow window", () => {
    expect(beginPanelDrag("sidebar", 272, defaults, 1280)).toEqual({ panel: "sidebar", startX: 272, startWidth: 272 });
    expect(beginPanelDrag("inspector", 940, defaults, 1280)).toEqual({
      panel: "inspector",
      startX: 940,
      startWidth: 340,
    });
    expect(beginPanelDrag("sidebar", 272, defaults, 900)).toBeNull();
  });

  it.each([
    // panel, window, widths, start x, pointer x, width
    ["sidebar", 1600, defaults, 272, 302, 302],
    ["sidebar", 1600, defaults, 272, 1500, 360],
    ["sidebar", 1600, defaults, 272, 0, 228],
    // a 1300 px window with the right column at 460 leaves the left one at most 280
    ["sidebar", 1300, { sidebarWidth: 272, inspectorWidth: 460 }, 272, 600, 280],
    // no room at all: the minimum wins over the room left
    ["sidebar", 1024, { sidebarWidth: 228, inspectorWidth: 460 }, 228, 400, 228],
    // the right handle widens its column when dragged to the left
    ["inspector", 1600, defaults, 1000, 950, 390],
    ["inspector", 1600, defaults, 1000, 0, 460],
    ["inspector", 1600, defaults, 1000, 1600, 300],
    ["inspector", 1200, defaults, 900, 700, 368],
  ] as const)("%s on a %i px window", (panel, windowWidth, widths, startX, x, width) => {
    const drag = beginPanelDrag(panel, startX, widths, windowWidth)!;
    expect(draggedWidth(drag, x, widths, windowWidth)).toBe(width);
  });

  it("holds the new bounds when the window narrows during the drag", () => {
    const drag = beginPanelDrag("sidebar", 272, defaults, 1600)!;
    expect(draggedWidth(drag, 400, defaults, 1600)).toBe(360);
    // the window is now 1150 px: 1150 - 340 - 560 = 250
    expect(draggedWidth(drag, 400, defaults, 1150)).toBe(250);
  });
});
