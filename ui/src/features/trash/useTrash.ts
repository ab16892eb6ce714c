import { useCallback, useEffect, useState } from "react";
import { commandClient } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import type { TrashContents } from "../../lib/types";
import { useLoadTicket } from "../../lib/useLoadTicket";
import type { StatusState } from "../status";

/** The trash dialog's state and the contents of the trash. */
export function useTrashState(status: StatusState) {
  const { showError } = status;
  const [trashOpen, setTrashOpen] = useState(false);
  const [trashContents, setTrashContents] = useState<TrashContents>({ projects: [], chats: [] });
  const [trashLoading, setTrashLoading] = useState(false);
  const [trashEmptying, setTrashEmptying] = useState(false);
  const tickets = useLoadTicket<"trash">();

  const trashCount = trashContents.projects.length + trashContents.chats.length;

  /** Loads the trash; `pending` is a get_trash_contents call the caller has already started. */
  const loadTrash = useCallback(async (pending?: Promise<TrashContents>): Promise<TrashContents> => {
    const ticket = tickets.take("trash");
    setTrashLoading(true);
    try {
      const contents = await (pending ?? commandClient.getTrashContents());
      if (tickets.isNewest("trash", ticket)) setTrashContents(contents);
      return contents;
    } finally {
      if (tickets.isNewest("trash", ticket)) setTrashLoading(false);
    }
  }, [tickets]);

  // Opening the dialog reloads the contents.
  useEffect(() => {
    if (trashOpen) loadTrash().catch(showError);
  }, [trashOpen, loadTrash, showError]);

  return useConcernValue({
    trashOpen,
    setTrashOpen,
    trashContents,
    trashLoading,
    trashEmptying,
    setTrashEmptying,
    trashCount,
    loadTrash,
  });
}

export type TrashState = ReturnType<typeof useTrashState>;
export const [TrashContext, useTrash] = concernContext<TrashState>("useTrash");
