import { TextBuilder } from "../../lib/textBuilder";
import { dropBlanksBeforeLineFeeds } from "../../lib/blanks";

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
