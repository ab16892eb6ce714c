import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useLayoutState } from "./useLayout";

const initialWidth = window.innerWidth;

function resizeWindow(width: number) {
  act(() => {
    window.innerWidth = width;
    window.dispatchEvent(new Event("resize"));
  });
}

afterEach(() => {
  window.innerWidth = initialWidth;
});

describe("useLayoutState", () => {
  it("fits the columns at mount and on resizes, never widening them back", () => {
    window.innerWidth = 1100;
    const { result } = renderHook(() => useLayoutState());
    expect([result.current.sidebarWidth, result.current.inspectorWidth]).toEqual([240, 300]);
    expect(result.current.expandedSections).toEqual({ projectMemory: false, modelSettings: false });
    resizeWindow(1600);
    expect([result.current.sidebarWidth, result.current.inspectorWidth]).toEqual([240, 300]);
    resizeWindow(900);
    expect(result.current.narrow).toBe(true);
  });

  it("keeps one drawer open at a time and closes them when the window widens", () => {
    window.innerWidth = 900;
    const { result } = renderHook(() => useLayoutState());
    act(() => result.current.openSidebarDrawer());
    act(() => result.current.openInspectorDrawer());
    expect([result.current.sidebarDrawerOpen, result.current.inspectorDrawerOpen]).toEqual([false, true]);
    act(() => result.current.openSidebarDrawer());
    expect([result.current.sidebarDrawerOpen, result.current.inspectorDrawerOpen]).toEqual([true, false]);
    resizeWindow(800);
    expect(result.current.sidebarDrawerOpen).toBe(true);
    resizeWindow(1280);
    expect([result.current.sidebarDrawerOpen, result.current.inspectorDrawerOpen]).toEqual([false, false]);
    expect(result.current.narrow).toBe(false);
  });
});
