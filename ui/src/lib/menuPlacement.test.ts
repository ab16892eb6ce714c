import { describe, expect, it } from "vitest";
import { placeMenu, type Box } from "./menuPlacement";

const windowSize = { width: 1280, height: 900 };
const list: Box = { top: 300, bottom: 780, left: 0, right: 272 };
const button = (top: number, right = 260): Box => ({ top, bottom: top + 28, left: right - 28, right });

describe("placeMenu", () => {
  it.each([
    ["room below: under the button, right edges aligned", button(320), 120, { top: 352, left: 260 - 224 }],
    ["no room below: above the button", button(750), 200, { top: 750 - 4 - 200 }],
    ["room on neither side: pinned to the top, scrolling", button(400), 1000, { top: 8, maxHeight: 884 }],
    ["a button at the window's left edge keeps the menu inside", button(320, 30), 120, { left: 8 }],
  ] as const)("%s", (_name, at, height, expected) => {
    const placed = placeMenu(at, list, { width: 224, height }, windowSize);
    expect(placed).toMatchObject(expected);
    expect(placed.top).toBeGreaterThanOrEqual(8);
    expect(placed.top + Math.min(height, placed.maxHeight ?? height)).toBeLessThanOrEqual(892);
    expect(placed.visible).toBe(true);
  });

  it.each([
    ["scrolled above its list", button(250), false],
    ["scrolled below its list", button(790), false],
    ["in a drawer slid out of the window", { top: 320, bottom: 348, left: -60, right: -32 }, false],
    ["not laid out (no size)", { top: 0, bottom: 0, left: 0, right: 0 }, true],
  ] as const)("a button %s: visible %s", (_name, at, visible) => {
    const clip = at.left < 0 ? { ...list, left: -300, right: -28 } : list;
    expect(placeMenu(at, clip, { width: 224, height: 120 }, windowSize).visible).toBe(visible);
  });
});
