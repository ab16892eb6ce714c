import { useCallback, useRef, useState } from "react";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import type { StatusState } from "../status";
import { mergePickedFiles, pickedFilesStatus } from "./kinds";
import { unreadableFilesText } from "./turnContent";
import type { PendingAttachment } from "./types";

/**
 * The files waiting for the next chat turn and the composer's hidden file input. Files are only
 * listed here; their content is read when a turn is sent.
 */
export function useAttachmentsState(status: Pick<StatusState, "setStatusMessage" | "setErrorMessage">) {
  const { setStatusMessage, setErrorMessage } = status;
  const [attachments, setAttachments] = useState<PendingAttachment[]>([]);
  const fileInputRef = useRef<HTMLInputElement | null>(null);

  const clearAttachments = useCallback(() => setAttachments([]), []);

  /** Opens the web view's file chooser through the hidden input. */
  const openFilePicker = useCallback(() => fileInputRef.current?.click(), []);

  /**
   * Adds the files the input reports, leaving out duplicates without a word, and empties the input
   * so that the same file can be picked again.
   */
  const addPickedFiles = useCallback(
    (input: HTMLInputElement) => {
      const picked = Array.from(input.files ?? []);
      input.value = "";
      if (picked.length === 0) return;
      const now = Date.now();
      setAttachments((current) => mergePickedFiles(current, picked, now));
      setErrorMessage(null);
      setStatusMessage(pickedFilesStatus(picked));
    },
    [setErrorMessage, setStatusMessage],
  );

  const removeAttachment = useCallback(
    (id: string) => setAttachments((current) => current.filter((attachment) => attachment.id !== id)),
    [],
  );

  /** Removes the attachments a finished turn took with it; files added meanwhile stay. */
  const removeSentAttachments = useCallback((sent: readonly PendingAttachment[]) => {
    const ids = new Set(sent.map((attachment) => attachment.id));
    setAttachments((current) => current.filter((attachment) => !ids.has(attachment.id)));
  }, []);

  /**
   * Attachments whose files could not be read when a turn was sent (gone, moved, no permission)
   * leave the list, so that they do not break the next turn too; the error box names them.
   */
  const dropUnreadable = useCallback(
    (unreadable: readonly PendingAttachment[]) => {
      removeSentAttachments(unreadable);
      setErrorMessage(unreadableFilesText(unreadable.map((attachment) => attachment.name)));
    },
    [removeSentAttachments, setErrorMessage],
  );

  return useConcernValue({
    attachments,
    setAttachments,
    clearAttachments,
    fileInputRef,
    openFilePicker,
    addPickedFiles,
    removeAttachment,
    removeSentAttachments,
    dropUnreadable,
  });
}

export type AttachmentsState = ReturnType<typeof useAttachmentsState>;
export const [AttachmentsContext, useAttachments] = concernContext<AttachmentsState>("useAttachments");
