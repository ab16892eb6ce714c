import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import type { InfoDialogId, SectionId } from "../../lib/types";
import {
  listenToWindow,
  startPanelDrag as beginDragOnWindow,
  fitColumnsToWindow as fitOnWindow,
  type ColumnResizingHost,
} from "./columnResizing";
import {
  defaultInspectorWidth,
  defaultSidebarWidth,
  isNarrowWindow,
  type ColumnWidths,
  type PanelDrag,
  type PanelId,
} from "./panelWidths";

export type { InfoDialogId, PanelDrag };

/**
 * The columns' widths and drawers, the open sections and the open information dialog. Nothing of
 * it is stored: every page load starts with the default widths, closed drawers and closed
 * sections. From mount on, the window's mouse moves and mouse-ups drive column drags and every
 * window resize fits the columns.
 */
export function useLayoutState() {
  const [sidebarDrawerOpen, setSidebarDrawerOpen] = useState(false);
  const [inspectorDrawerOpen, setInspectorDrawerOpen] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(defaultSidebarWidth);
  const [inspectorWidth, setInspectorWidth] = useState(defaultInspectorWidth);
  const [expandedSections, setExpandedSections] = useState<Record<SectionId, boolean>>({
    projectMemory: false,
    modelSettings: false,
  });
  const [openInfoDialog, setOpenInfoDialog] = useState<InfoDialogId | null>(null);
  /** The window is narrower than the three columns need: the side columns are drawers. */
  const [narrow, setNarrow] = useState(() => isNarrowWindow(window.innerWidth));

  const panelDrag = useRef<PanelDrag | null>(null);
  const sidebarWidthRef = useRef(sidebarWidth);
  const inspectorWidthRef = useRef(inspectorWidth);
  sidebarWidthRef.current = sidebarWidth;
  inspectorWidthRef.current = inspectorWidth;

  const openSidebarDrawer = useCallback(() => {
    setSidebarDrawerOpen(true);
    setInspectorDrawerOpen(false);
  }, []);
  const openInspectorDrawer = useCallback(() => {
    setInspectorDrawerOpen(true);
    setSidebarDrawerOpen(false);
  }, []);
  const closeDrawers = useCallback(() => {
    setSidebarDrawerOpen(false);
    setInspectorDrawerOpen(false);
  }, []);

  const toggleSection = useCallback((id: SectionId) => {
    setExpandedSections((sections) => ({ ...sections, [id]: !sections[id] }));
  }, []);

  // The window listeners read the widths through the mirrors, which a drag also moves at once so
  // that two events between renders see each other's result.
  const host = useMemo<ColumnResizingHost>(
    () => ({
      panelDrag,
      widths: (): ColumnWidths => ({
        sidebarWidth: sidebarWidthRef.current,
        inspectorWidth: inspectorWidthRef.current,
      }),
      storeWidths: (widths) => {
        sidebarWidthRef.current = widths.sidebarWidth;
        inspectorWidthRef.current = widths.inspectorWidth;
        setSidebarWidth(widths.sidebarWidth);
        setInspectorWidth(widths.inspectorWidth);
      },
      closeDrawers,
      setNarrow,
    }),
    [closeDrawers],
  );

  const startPanelDrag = useCallback(
    (panel: PanelId, event: MouseEvent) => beginDragOnWindow(host, window, panel, event),
    [host],
  );
  const fitColumnsToWindow = useCallback(() => fitOnWindow(host, window), [host]);

  useEffect(() => listenToWindow(host, window), [host]);

  return useConcernValue({
    sidebarDrawerOpen,
    setSidebarDrawerOpen,
    inspectorDrawerOpen,
    setInspectorDrawerOpen,
    openSidebarDrawer,
    openInspectorDrawer,
    closeDrawers,
    narrow,
    sidebarWidth,
    setSidebarWidth,
    inspectorWidth,
    setInspectorWidth,
    startPanelDrag,
    fitColumnsToWindow,
    expandedSections,
    setExpandedSections,
    toggleSection,
    openInfoDialog,
    setOpenInfoDialog,
    panelDrag,
    sidebarWidthRef,
    inspectorWidthRef,
  });
}

export type LayoutState = ReturnType<typeof useLayoutState>;
export const [LayoutContext, useLayout] = concernContext<LayoutState>("useLayout");
