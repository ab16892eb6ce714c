import { extractDocxText } from "./docx";
import { fileExtension } from "./kinds";
import { runSteps } from "./pauses";
import { extractPdfText, ProtectedPdfError } from "./pdf";
import { sanitizeText, sanitizeTextSteps } from "./plainText";
import { isRtf, rtfToText } from "./rtf";
import { decodeTextFile, readFileBytes } from "./textBytes";

/** A document to read and how many characters of its text the turn can use at most. */
export interface ExtractionRequest {
  name: string;
  file: Blob;
  keep: number;
}

/** The start of a document's cleaned text, cut to what the turn can use, and the whole text's length. */
export interface ExtractedText {
  head: string;
  length: number;
  /** Why a document gave no text, when its reader can tell the user (a PDF that needs a password). */
  notice?: string;
}

/**
 * The text of a plain-text or RTF document, cleaned for the prompt: an RTF document (by its
 * extension and its "{\\rtf" start) through `rtfToText`, any other file decoded with
 * `decodeTextFile` without its NUL characters and carriage returns.
 */
export function normalizePlainText(name: string, bytes: Uint8Array): string {
  const text =
    fileExtension(name) === "rtf" && isRtf(bytes) ? rtfToText(bytes) : decodeTextFile(bytes).replace(/[\u0000\r]/g, "");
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
 * `keep` characters travel on, with the length of the whole text. A PDF that needs a password
 * gives no text and the notice that says so.
 */
export async function extractAttachmentText(request: ExtractionRequest): Promise<ExtractedText> {
  let text: string;
  try {
    text = await extractDocumentText(request);
  } catch (failure) {
    if (failure instanceof ProtectedPdfError) return { head: "", length: 0, notice: failure.message };
    throw failure;
  }
  const full = await runSteps(text.trim(), sanitizeTextSteps);
  return { head: full.slice(0, Math.max(0, request.keep)), length: full.length };
}
