import { beforeEach, describe, expect, it } from "vitest";
import { listenToWindow, startPanelDrag, type ColumnResizingHost, type ResizingWindow } from "./columnResizing";
import type { ColumnWidths, PanelDrag } from "./panelWidths";

function fakeWindow(innerWidth: number) {
  const target = new EventTarget();
  return Object.assign(target, { innerWidth, document }) as unknown as ResizingWindow & EventTarget & { innerWidth: number };
}

function fakeHost(widths: ColumnWidths) {
  const state = { widths, drawersClosed: 0, narrow: false as boolean, stores: 0 };
  const host: ColumnResizingHost = {
    panelDrag: { current: null as PanelDrag | null },
    widths: () => state.widths,
    storeWidths: (next) => {
      state.widths = next;
      state.stores += 1;
    },
    closeDrawers: () => {
      state.drawersClosed += 1;
    },
    setNarrow: (narrow) => {
      state.narrow = narrow;
    },
  };
  return { host, state };
}

const press = (clientX: number, button = 0) => ({ clientX, button, preventDefault() {} });
const move = (clientX: number, buttons = 1) => new MouseEvent("mousemove", { clientX, buttons });
const body = () => document.body.style;

describe("column resizing on the window", () => {
  let win: ReturnType<typeof fakeWindow>;
  beforeEach(() => {
    win = fakeWindow(1600);
    body().cursor = "";
    body().userSelect = "";
  });

  it("drags a column within its bounds and clears the cursor on mouse-up", () => {
    const { host, state } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    const stop = listenToWindow(host, win);
    startPanelDrag(host, win, "sidebar", press(272));
    expect(body().cursor).toBe("col-resize");
    expect(body().userSelect).toBe("none");
    win.dispatchEvent(move(302));
    expect(state.widths.sidebarWidth).toBe(302);
    win.dispatchEvent(move(2000));
    expect(state.widths.sidebarWidth).toBe(360);
    win.dispatchEvent(new MouseEvent("mouseup"));
    expect(host.panelDrag.current).toBeNull();
    expect(body().cursor).toBe("");
    win.dispatchEvent(move(0));
    expect(state.widths.sidebarWidth).toBe(360);
    stop();
  });

  it("ends a drag whose release the window never saw, or when the window loses focus", () => {
    const { host, state } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    const stop = listenToWindow(host, win);
    startPanelDrag(host, win, "inspector", press(1200));
    win.dispatchEvent(move(1150, 0));
    expect(host.panelDrag.current).toBeNull();
    expect(state.widths.inspectorWidth).toBe(340);
    expect(body().cursor).toBe("");

    startPanelDrag(host, win, "inspector", press(1200));
    win.dispatchEvent(new Event("blur"));
    expect(host.panelDrag.current).toBeNull();
    expect(body().cursor).toBe("");
    stop();
  });

  it("fits at mount and on every resize, closing the drawers only on a wide window", () => {
    win.innerWidth = 1100;
    const { host, state } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    const stop = listenToWindow(host, win);
    expect(state.widths).toEqual({ sidebarWidth: 240, inspectorWidth: 300 });
    expect(state.drawersClosed).toBe(1);

    win.innerWidth = 900;
    win.dispatchEvent(new Event("resize"));
    expect(state.narrow).toBe(true);
    expect(state.drawersClosed).toBe(1);
    expect(state.widths).toEqual({ sidebarWidth: 240, inspectorWidth: 300 });

    win.innerWidth = 1300;
    win.dispatchEvent(new Event("resize"));
    expect(state.narrow).toBe(false);
    expect(state.drawersClosed).toBe(2);
    stop();
  });

  it("keeps a drag within the bounds of a window resized under it, and ends it when the window turns narrow", () => {
    const { host, state } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    const stop = listenToWindow(host, win);
    startPanelDrag(host, win, "sidebar", press(272));
    win.dispatchEvent(move(400));
    expect(state.widths.sidebarWidth).toBe(360);

    win.innerWidth = 1150;
    win.dispatchEvent(new Event("resize"));
    win.dispatchEvent(move(400));
    expect(state.widths.sidebarWidth + state.widths.inspectorWidth).toBeLessThanOrEqual(1150 - 560);
    expect(state.widths.sidebarWidth).toBeGreaterThanOrEqual(228);
    expect(state.widths.inspectorWidth).toBeGreaterThanOrEqual(300);

    win.innerWidth = 800;
    win.dispatchEvent(new Event("resize"));
    expect(host.panelDrag.current).toBeNull();
    expect(body().cursor).toBe("");
    stop();
  });

  it("does not begin a drag on a narrow window or with another button", () => {
    const { host } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    startPanelDrag(host, win, "sidebar", press(272, 2));
    expect(host.panelDrag.current).toBeNull();
    win.innerWidth = 1000;
    startPanelDrag(host, win, "sidebar", press(272));
    expect(host.panelDrag.current).toBeNull();
    expect(body().cursor).toBe("");
  });

  it("stops listening and ends an open drag when released", () => {
    const { host, state } = fakeHost({ sidebarWidth: 272, inspectorWidth: 340 });
    const stop = listenToWindow(host, win);
    startPanelDrag(host, win, "sidebar", press(272));
    stop();
    expect(body().cursor).toBe("");
    win.dispatchEvent(move(300));
    expect(state.widths.sidebarWidth).toBe(272);
  });
});
