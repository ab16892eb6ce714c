export type { PanelId } from "./panelWidths";
export { LayoutContext, useLayout, useLayoutState, type LayoutState } from "./useLayout";
