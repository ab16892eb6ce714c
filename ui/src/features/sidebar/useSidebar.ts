import { useCallback, useRef, useState } from "react";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { toggledActionMenu, type ActionMenu } from "./menus";

export type { ActionMenu } from "./menus";

/** A rename prompt on screen: its label and the name it starts with. */
export interface RenameRequest {
  key: number;
  label: string;
  value: string;
}

/**
 * The left column's menus (the open actions menu and the chat whose move targets are listed) and
 * the modal rename prompt.
 */
export function useSidebarState() {
  const [openActionMenu, setOpenActionMenu] = useState<ActionMenu | null>(null);
  const [moveMenuChatId, setMoveMenuChatId] = useState<number | null>(null);
  const [renamePrompt, setRenamePrompt] = useState<RenameRequest | null>(null);
  const answerPrompt = useRef<((answer: string | null) => void) | null>(null);
  const promptCount = useRef(0);

  /** A row's menu button: closes any target list, then opens its menu or closes it when open. */
  const toggleActionMenu = useCallback((menu: ActionMenu) => {
    setMoveMenuChatId(null);
    setOpenActionMenu((open) => toggledActionMenu(open, menu));
  }, []);

  const toggleMoveMenu = useCallback((chatId: number) => {
    setMoveMenuChatId((open) => (open === chatId ? null : chatId));
  }, []);

  /** Shows the rename prompt; resolves with the typed text, or null when cancelled. */
  const promptName = useCallback((label: string, value: string) => {
    return new Promise<string | null>((resolve) => {
      answerPrompt.current?.(null);
      answerPrompt.current = resolve;
      promptCount.current += 1;
      setRenamePrompt({ key: promptCount.current, label, value });
    });
  }, []);

  const answerRenamePrompt = useCallback((answer: string | null) => {
    const resolve = answerPrompt.current;
    answerPrompt.current = null;
    setRenamePrompt(null);
    resolve?.(answer);
  }, []);

  return useConcernValue({
    openActionMenu,
    setOpenActionMenu,
    moveMenuChatId,
    setMoveMenuChatId,
    toggleActionMenu,
    toggleMoveMenu,
    renamePrompt,
    promptName,
    answerRenamePrompt,
  });
}

export type SidebarState = ReturnType<typeof useSidebarState>;
export const [SidebarContext, useSidebar] = concernContext<SidebarState>("useSidebar");
