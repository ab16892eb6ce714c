import { useState } from "react";
import { concernContext } from "../../lib/concernContext";

/** The open actions menu of a project or chat row. */
export interface ActionMenu {
  type: "project" | "chat";
  id: number;
  surface: string;
}

/** The left column's menus: the open actions menu and the chat whose move targets are listed. */
export function useSidebarState() {
  const [openActionMenu, setOpenActionMenu] = useState<ActionMenu | null>(null);
  const [moveMenuChatId, setMoveMenuChatId] = useState<number | null>(null);
  return { openActionMenu, setOpenActionMenu, moveMenuChatId, setMoveMenuChatId };
}

export type SidebarState = ReturnType<typeof useSidebarState>;
export const [SidebarContext, useSidebar] = concernContext<SidebarState>("useSidebar");
