import { TextBuilder } from "../../lib/textBuilder";
import { dropBlanksBeforeLineFeeds } from "../../lib/blanks";
import { fileExtension } from "./kinds";

/** Removes every surrogate code unit that is not part of a high-low pair, in one pass. */
function dropUnpairedSurrogates(text: string): string {
  const out = new TextBuilder();
  let copied = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0xd800 || unit > 0xdfff) continue;
    if (unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        i++;
        continue;
      }
    }
    out.add(text.slice(copied, i));
    copied = i + 1;
  }
  if (copied === 0) return text;
  out.add(text.slice(copied));
  return out.toString();
}

/** The passes of `sanitizeText`, in order; callers with very long texts may pause between them. */
export const sanitizeTextSteps: readonly ((text: string) => string)[] = [
  dropUnpairedSurrogates,
  (t) => t.replace(/[\u0000-\u0008\u000B-\u001F\u007F]/g, ""),
  dropBlanksBeforeLineFeeds,
  (t) => t.replace(/\n{3,}/g, "\n\n"),
  (t) => t.trim(),
];

/**
 * Keeps line feeds and tabs and removes every other control character, DEL and unpaired surrogate
 * halves (pairs are judged before anything is removed); removes blanks before line feeds, keeps at
 * most one blank line, and trims.
 */
export function sanitizeText(text: string): string {
  return sanitizeTextSteps.reduce((t, step) => step(t), text);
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
