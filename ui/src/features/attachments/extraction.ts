import { DocumentNotice } from "./documentNotice";
import { extractDocxText } from "./docx";
import { fileExtension } from "./kinds";
import { runSteps } from "./pauses";
import { extractPdfText } from "./pdf";
import { sanitizeText, sanitizeTextSteps } from "./plainText";
import { isRtf, rtfToText } from "./rtf";
import { readFileBytes } from "./textBytes";
import { decodeTextFile } from "./textEncoding";

/** A document to read and how many characters of its text the turn can use at most. */
export interface ExtractionRequest {
  name: string;
  file: Blob;
  keep: number;
}

/**
 * The start of a document's cleaned text, cut to what the turn can use, and the whole text's
 * length; or, for a document whose text cannot be read right, no text and the reason to show.
 */
export interface ExtractedText {
  head: string;
  length: number;
  /** Why a document gave no text, when its reader can tell the user. */
  notice?: string;
}

export const unknownEncodingText =
  "No se pudo reconocer la codificacion de caracteres del archivo; guardalo como UTF-8 y vuelve a adjuntarlo.";

function plainText(bytes: Uint8Array): string {
  const text = decodeTextFile(bytes);
  if (text === null) throw new DocumentNotice(unknownEncodingText);
  return text.replace(/[\u0000\r]/g, "");
}

/**
 * The text of a plain-text or RTF document, cleaned for the prompt: an RTF document (by its
 * extension and its "{\\rtf" start) through `rtfToText`, any other file decoded with
 * `decodeTextFile` without its NUL characters and carriage returns. Fails with a `DocumentNotice`
 * when the file's encoding cannot be told.
 */
export function normalizePlainText(name: string, bytes: Uint8Array): string {
  const text = fileExtension(name) === "rtf" && isRtf(bytes) ? rtfToText(bytes) : plainText(bytes);
  return sanitizeText(text.trim().replace(/\n{3,}/g, "\n\n").trim());
}

/** A document's text: PDF and DOCX through their extractors, RTF through its reader, anything else as plain text. */
export async function extractDocumentText(document: { name: string; file: Blob }): Promise<string> {
  const ext = fileExtension(document.name);
  if (ext === "pdf") return extractPdfText(document.file);
  if (ext === "docx") return extractDocxText(document.file);
  return normalizePlainText(document.name, await readFileBytes(document.file));
}

/**
 * A document's text trimmed and sanitized, as the turn puts it into the prompt: only the first
 * `keep` characters travel on, with the length of the whole text; or the notice of a document
 * that gives no text on purpose.
 */
export async function extractAttachmentText(request: ExtractionRequest): Promise<ExtractedText> {
  let text: string;
  try {
    text = await extractDocumentText(request);
  } catch (failure) {
    if (failure instanceof DocumentNotice) return { head: "", length: 0, notice: failure.message };
    throw failure;
  }
  const full = await runSteps(text.trim(), sanitizeTextSteps);
  return { head: full.slice(0, Math.max(0, request.keep)), length: full.length };
}
