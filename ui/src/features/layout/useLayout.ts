import { useRef, useState } from "react";
import { concernContext } from "../../lib/concernContext";
import type { SectionId } from "../../lib/types";

/** A column resize in progress: which column, where the drag began and the column's width then. */
export interface PanelDrag {
  panel: "sidebar" | "inspector";
  startX: number;
  startWidth: number;
}

export type InfoDialogId = "gettingStarted" | "privacy";

/** The columns' widths and drawers, the open sections and the open information dialog. */
export function useLayoutState() {
  const [sidebarDrawerOpen, setSidebarDrawerOpen] = useState(false);
  const [inspectorDrawerOpen, setInspectorDrawerOpen] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(272);
  const [inspectorWidth, setInspectorWidth] = useState(340);
  const [expandedSections, setExpandedSections] = useState<Record<SectionId, boolean>>({
    projectMemory: false,
    modelSettings: false,
  });
  const [openInfoDialog, setOpenInfoDialog] = useState<InfoDialogId | null>(null);

  const panelDrag = useRef<PanelDrag | null>(null);
  const sidebarWidthRef = useRef(sidebarWidth);
  const inspectorWidthRef = useRef(inspectorWidth);
  sidebarWidthRef.current = sidebarWidth;
  inspectorWidthRef.current = inspectorWidth;

  function toggleSection(id: SectionId) {
    setExpandedSections((sections) => ({ ...sections, [id]: !sections[id] }));
  }

  return {
    sidebarDrawerOpen,
    setSidebarDrawerOpen,
    inspectorDrawerOpen,
    setInspectorDrawerOpen,
    sidebarWidth,
    setSidebarWidth,
    inspectorWidth,
    setInspectorWidth,
    expandedSections,
    setExpandedSections,
    toggleSection,
    openInfoDialog,
    setOpenInfoDialog,
    panelDrag,
    sidebarWidthRef,
    inspectorWidthRef,
  };
}

export type LayoutState = ReturnType<typeof useLayoutState>;
export const [LayoutContext, useLayout] = concernContext<LayoutState>("useLayout");
