import { extractDocxText } from "./docx";
import { fileExtension } from "./kinds";
import { runSteps } from "./pauses";
import { extractPdfText } from "./pdf";
import { normalizePlainText, sanitizeTextSteps } from "./plainText";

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
}

/** A document's text: PDF and DOCX through their extractors, anything else as UTF-8 plain text. */
export async function extractDocumentText(document: { name: string; file: Blob }): Promise<string> {
  const ext = fileExtension(document.name);
  if (ext === "pdf") return extractPdfText(document.file);
  if (ext === "docx") return extractDocxText(document.file);
  return normalizePlainText(document.name, await document.file.text());
}

/**
 * A document's text trimmed and sanitized, as the turn puts it into the prompt: only the first
 * `keep` characters travel on, with the length of the whole text.
 */
export async function extractAttachmentText(request: ExtractionRequest): Promise<ExtractedText> {
  const full = await runSteps((await extractDocumentText(request)).trim(), sanitizeTextSteps);
  return { head: full.slice(0, Math.max(0, request.keep)), length: full.length };
}
