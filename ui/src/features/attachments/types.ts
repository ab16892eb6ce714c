/** A picked file waiting in the composer for the next chat turn. */
export interface PendingAttachment {
  /** "{time in ms}-{position in the list}-{duplicate key}". */
  id: string;
  name: string;
  /** The picked file; its content is read only when a turn is sent. */
  file: File;
  type: "image" | "document";
  /** Why this document cannot be read on the machine, or null when it can. */
  unsupportedReason: string | null;
}

/** An attachment that a turn left out, with the reason shown to the user. */
export interface SkippedAttachment {
  name: string;
  reason: string;
}

/** One part of a multimodal user message as the chat-completions API takes it. */
export type PromptContentPart =
  | { type: "text"; text: string }
  | { type: "image_url"; image_url: { url: string } };

/** The user message's content for the model: plain text, or text followed by images. */
export type PromptContent = string | PromptContentPart[];

/** What a turn sends to the model and what it stores, built from the typed text and the attachments. */
export interface TurnContent {
  promptContent: PromptContent;
  storageContent: string;
  skippedAttachments: SkippedAttachment[];
  usedAttachmentCount: number;
}
