import { dropBlanksBeforeLineFeeds } from "../../lib/blanks";

/** The passes of `cleanExtractedText`, in order; callers with very long texts may pause between them. */
export const cleanExtractedTextSteps: readonly ((text: string) => string)[] = [
  (t) => t.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g, " "),
  (t) => t.replace(/[\u200B\u200C\u200D\uFEFF]/g, ""),
  (t) => t.replace(/\r/g, ""),
  dropBlanksBeforeLineFeeds,
  (t) => t.replace(/\n{3,}/g, "\n\n"),
  (t) => t.replace(/[ \t]{2,}/g, " "),
  (t) => t.trim(),
];

/**
 * Normalises extracted text: control characters become spaces, zero-width characters go, carriage
 * returns go, blanks before a line feed go, at most one blank line is kept, runs of spaces and tabs
 * become one space, and the result is trimmed.
 */
export function cleanExtractedText(text: string): string {
  return cleanExtractedTextSteps.reduce((t, step) => step(t), text);
}

function isWhiteSpace(c: number): boolean {
  return (
    (c >= 0x09 && c <= 0x0d) ||
    c === 0x20 ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

function isAlphanumeric(c: number): boolean {
  return (
    (c >= 0x30 && c <= 0x39) ||
    (c >= 0x41 && c <= 0x5a) ||
    (c >= 0x61 && c <= 0x7a) ||
    (c >= 0xc0 && c <= 0x24f) ||
    (c >= 0x1e00 && c <= 0x1eff)
  );
}

const allowedPunctuation = new Set(Array.from(".,;:!?¿¡()[]{}'\"%/@_+-=*#&$<>|\\", (ch) => ch.charCodeAt(0)));

/**
 * Keeps text only when it reads like prose: at least 12 letters or digits, at most 8 % odd
 * characters among the non-blank ones, at least 3 % white space once longer than 180 characters,
 * and at least 24 characters when it is a single line. Otherwise gives the empty text. Counts are
 * in UTF-16 code units.
 */
export function textQualityFilter(text: string): string {
  const t = cleanExtractedText(text);
  if (!t) return "";
  let lines = 1;
  let alphanumerics = 0;
  let odd = 0;
  let spaces = 0;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c === 0x0a) lines++;
    if (isWhiteSpace(c)) spaces++;
    else if (isAlphanumeric(c)) alphanumerics++;
    else if (!allowedPunctuation.has(c)) odd++;
  }
  const nonBlank = t.length - spaces;
  const oddShare = nonBlank > 0 ? odd / nonBlank : 0;
  const spaceShare = spaces / t.length;
  if (alphanumerics < 12) return "";
  if (oddShare > 0.08) return "";
  if (spaceShare < 0.03 && t.length > 180) return "";
  if (lines === 1 && t.length < 24) return "";
  return t;
}
