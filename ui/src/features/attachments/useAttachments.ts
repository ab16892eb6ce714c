import { useCallback, useRef, useState } from "react";
import { concernContext } from "../../lib/concernContext";
import type { PendingAttachment } from "../../lib/types";

/** The files waiting for the next chat turn and the composer's hidden file input. */
export function useAttachmentsState() {
  const [attachments, setAttachments] = useState<PendingAttachment[]>([]);
  const fileInputRef = useRef<HTMLInputElement | null>(null);
  const clearAttachments = useCallback(() => setAttachments([]), []);
  return { attachments, setAttachments, clearAttachments, fileInputRef };
}

export type AttachmentsState = ReturnType<typeof useAttachmentsState>;
export const [AttachmentsContext, useAttachments] = concernContext<AttachmentsState>("useAttachments");
