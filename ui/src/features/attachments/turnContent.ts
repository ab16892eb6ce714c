import { openExtractionSession } from "./extractionClient";
import { attachmentSizeReason, fileExtension } from "./kinds";
import { sanitizeText } from "./plainText";
import type { PendingAttachment, PromptContentPart, SkippedAttachment, TurnContent } from "./types";

/** The most one document may contribute to a message. */
export const perFileCharCap = 12000;
/** The most document text one message may carry, all documents together. */
export const messageAttachmentCharCap = 32000;

/** The character budget of a turn's attachments, from the context size. */
export function attachmentBudget(contextSize: number): number {
  return Math.max(2000, Math.min(messageAttachmentCharCap, Math.floor(contextSize * 1.2)));
}

/** The most one document may send in a turn with `count` attachments (images and skipped ones included). */
export function perFileBudget(contextSize: number, count: number): number {
  return Math.max(1200, Math.min(perFileCharCap, Math.floor(attachmentBudget(contextSize) / Math.max(1, count))));
}

export const missingProjectorText =
  "No se detecto un archivo mmproj junto a este modelo. Para analizar imagenes, deja el mmproj en la misma carpeta que el GGUF principal y vuelve a escanear.";
export const defaultLead = "Analiza los adjuntos y responde en funcion de su contenido.";

/** A whole image file as a data URL with the media type the web view gives it. */
export function readImageAsDataUrl(file: File): Promise<string> {
  const failure = () => new Error(`No se pudo leer la imagen ${file.name}.`);
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === "string" && reader.result) resolve(reader.result);
      else reject(failure());
    };
    reader.onerror = () => reject(failure());
    reader.onabort = () => reject(failure());
    reader.readAsDataURL(file);
  });
}

/** What the turn's content depends on besides the text and the attachments. */
export interface TurnContentOptions {
  /** The context size of the settings in use; it sets the per-file budget. */
  contextSize: number;
  /** Whether the selected model has a vision projector; images need one. */
  hasProjector: boolean;
}

function documentBlock(name: string, part: string, cut: boolean): string {
  return [
    `DOCUMENTO ADJUNTO EXTRAIDO LOCALMENTE: ${name}`,
    "Lee el contenido siguiente como el texto fuente del documento y basate en el para responder.",
    cut
      ? "El contenido fue recortado para ajustarse al contexto del modelo."
      : "El contenido cabe completo dentro del contexto asignado.",
    "----- INICIO DEL DOCUMENTO -----",
    part,
    "----- FIN DEL DOCUMENTO -----",
  ].join("\n");
}

/**
 * Builds a turn's content from the typed text and the attachments snapshot: the prompt for the
 * model (document text placed in blocks within the per-file and per-message budgets, images as
 * data-URL parts) and the shorter text stored as the user's message (the typed text and the list
 * of what was sent). Files are read here, one after another, documents in a worker away from the
 * page's thread; a file too large for its kind is skipped unread. Fails before reading anything
 * when an image meets a model without a projector; fails when an image or a DOCX cannot be read,
 * when a document's reading passes its time limit, or when no attachment could be used.
 */
export async function buildTurnContent(
  text: string,
  attachments: readonly PendingAttachment[],
  options: TurnContentOptions,
): Promise<TurnContent> {
  const typed = sanitizeText(text.trim());
  if (attachments.length === 0) {
    return { promptContent: typed, storageContent: typed, skippedAttachments: [], usedAttachmentCount: 0 };
  }
  const fileBudget = perFileBudget(options.contextSize, attachments.length);
  let used = 0;
  if (!options.hasProjector && attachments.some((attachment) => attachment.type === "image")) {
    throw new Error(missingProjectorText);
  }

  const skipped: SkippedAttachment[] = [];
  const imageParts: PromptContentPart[] = [];
  const blocks: string[] = [];
  const sent: string[] = [];
  const reading = openExtractionSession();
  try {
    for (const attachment of attachments) {
      const { name } = attachment;
      const reason = attachment.unsupportedReason ?? attachmentSizeReason(attachment);
      if (reason) {
        skipped.push({ name, reason });
        continue;
      }
      if (attachment.type === "image") {
        const url = await readImageAsDataUrl(attachment.file);
        imageParts.push({ type: "image_url", image_url: { url } });
        sent.push(`- Imagen: ${name} (enviada al modelo con contenido visual)`);
        continue;
      }
      // The worker hands back only what this document can still send, and the whole text's length.
      const remaining = messageAttachmentCharCap - used;
      const keep = Math.min(fileBudget, remaining);
      const full = await reading.extract({ name, file: attachment.file, keep });
      if (full.notice) {
        skipped.push({ name, reason: full.notice });
        continue;
      }
      if (full.length === 0) {
        const reason =
          fileExtension(name) === "pdf"
            ? "No se encontro texto util en el PDF. Si es un escaneo o una imagen, quedara pendiente para una proxima etapa."
            : "No se encontro texto util dentro del archivo.";
        skipped.push({ name, reason });
        continue;
      }
      if (remaining <= 0) {
        skipped.push({ name, reason: "Se alcanzo el limite de texto adjunto para este mensaje." });
        continue;
      }
      const part = full.head.slice(0, keep).trim();
      if (!part) {
        skipped.push({ name, reason: "No quedo texto disponible tras aplicar el limite de contexto." });
        continue;
      }
      used += part.length;
      const cut = part.length < full.length;
      blocks.push(documentBlock(name, part, cut));
      sent.push(
        cut
          ? `- Documento: ${name} (${part.length}/${full.length} caracteres enviados)`
          : `- Documento: ${name} (${part.length} caracteres enviados)`,
      );
    }
  } finally {
    reading.close();
  }

  if (imageParts.length === 0 && blocks.length === 0) {
    throw new Error(skipped.map((entry) => `${entry.name}: ${entry.reason}`).join(" | "));
  }

  const lead = typed || defaultLead;
  const promptText = sanitizeText(
    blocks.length > 0
      ? `${lead}\n\n${[
          "DOCUMENTOS ADJUNTOS",
          "Responde usando el contenido extraido localmente de estos documentos.",
          "Si el usuario pide resumir, resumelos. Si pide analizar, analizalos. Si pide traducir, traducelos.",
          ...blocks,
        ].join("\n\n")}`
      : lead,
  );
  const storageContent = sanitizeText(sent.length > 0 ? `${lead}\n\nADJUNTOS ENVIADOS\n${sent.join("\n")}` : lead);
  const promptContent =
    imageParts.length > 0 ? [{ type: "text" as const, text: promptText }, ...imageParts] : promptText;
  return { promptContent, storageContent, skippedAttachments: skipped, usedAttachmentCount: sent.length };
}
