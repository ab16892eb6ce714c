import { fileExtension } from "./kinds";

/**
 * Keeps line feeds and tabs and removes every other control character, DEL and unpaired surrogate
 * halves; removes blanks before line feeds, keeps at most one blank line, and trims.
 */
export function sanitizeText(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B-\u001F\u007F]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/**
 * A crude RTF-to-text reduction: hexadecimal escapes become their byte's character, paragraph marks
 * line feeds, tab marks tabs; other control words and every brace are removed.
 */
export function stripRtf(rtf: string): string {
  return rtf
    .replace(/\\'([0-9a-fA-F]{2})/g, (_match, hex: string) => String.fromCharCode(parseInt(hex, 16)))
    .replace(/\\pard?/g, "\n")
    .replace(/\\tab/g, "\t")
    .replace(/\\[a-z]+-?\d* ?/g, "")
    .replace(/[{}]/g, "")
    .replace(/\r/g, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** The text of a plain-text or RTF document, cleaned for the prompt. */
export function normalizePlainText(name: string, content: string): string {
  const text = fileExtension(name) === "rtf" ? stripRtf(content) : content.replace(/[\u0000\r]/g, "").trim();
  return sanitizeText(text.replace(/\n{3,}/g, "\n\n").trim());
}
