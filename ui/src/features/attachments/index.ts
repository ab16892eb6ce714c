export { AttachButton } from "./AttachButton";
export { PendingAttachments } from "./PendingAttachments";
export { buildTurnContent } from "./turnContent";
export type { PendingAttachment, TurnContent } from "./types";
export { AttachmentsContext, useAttachments, useAttachmentsState, type AttachmentsState } from "./useAttachments";
