import { useEffect, useRef, useState } from "react";
import type { LayoutState } from "../features/layout";
import type { StatusState } from "../features/status";

/**
 * Keeps a new text of the information and error boxes in view on a narrow window, where the boxes
 * live in the left drawer: a new error opens that drawer (closing the right one); a new status,
 * which every finished action may leave, only marks the drawer's "Workspace" button until the
 * drawer is opened. Answers whether the button is marked. On a wide window the boxes are always in
 * view and nothing happens.
 */
export function useNoticesInView(
  layout: Pick<LayoutState, "narrow" | "sidebarDrawerOpen" | "openSidebarDrawer">,
  status: Pick<StatusState, "visibleStatus" | "errorMessage" | "statusCount" | "errorCount">,
): boolean {
  const { narrow, sidebarDrawerOpen, openSidebarDrawer } = layout;
  const { visibleStatus, errorMessage, statusCount, errorCount } = status;
  // Texts already there when the workspace first shows (a start-up failure) are new to the user.
  const [marked, setMarked] = useState(() => visibleStatus !== null || errorMessage !== null);
  const seen = useRef({ statusCount, errorCount });

  useEffect(() => {
    const newError = errorCount !== seen.current.errorCount && errorMessage !== null;
    const newStatus = statusCount !== seen.current.statusCount && visibleStatus !== null;
    seen.current = { statusCount, errorCount };
    if (!narrow || sidebarDrawerOpen) return;
    if (newError) openSidebarDrawer();
    else if (newStatus) setMarked(true);
  }, [statusCount, errorCount, errorMessage, visibleStatus, narrow, sidebarDrawerOpen, openSidebarDrawer]);

  useEffect(() => {
    if (sidebarDrawerOpen) setMarked(false);
  }, [sidebarDrawerOpen]);

  return marked && narrow && !sidebarDrawerOpen && (visibleStatus !== null || errorMessage !== null);
}
