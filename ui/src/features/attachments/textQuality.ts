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

/** Letters, combining marks and digits of every script. */
const alphanumeric = /^[\p{L}\p{M}\p{N}]$/u;
/**
 * Letters of the scripts written without spaces between words (Chinese, Japanese, Thai, Lao,
 * Khmer, Myanmar): each of them counts as a word break in the white-space share too.
 */
const unspacedScript = /^[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\p{sc=Thai}\p{sc=Lao}\p{sc=Khmer}\p{sc=Myanmar}]$/u;
/** Punctuation of every script, and currency and mathematical symbols. */
const allowedPunctuation = /^[\p{P}\p{Sc}\p{Sm}]$/u;

// Character classes of the filter; 0 marks a character not yet classified.
const Space = 1;
const Alphanumeric = 2;
const Punctuation = 3;
const Odd = 4;
const UnspacedAlphanumeric = 5;
type CharClass = typeof Space | typeof Alphanumeric | typeof Punctuation | typeof Odd | typeof UnspacedAlphanumeric;

function classify(ch: string): CharClass {
  if (ch.length === 1 && isWhiteSpace(ch.charCodeAt(0))) return Space;
  if (alphanumeric.test(ch)) return unspacedScript.test(ch) ? UnspacedAlphanumeric : Alphanumeric;
  if (allowedPunctuation.test(ch)) return Punctuation;
  return Odd;
}

/** The class of each character of the Basic Multilingual Plane, filled as characters are met. */
const bmpClasses = new Uint8Array(0x10000);

/** The characters that the first step of `cleanExtractedText` turns into spaces. */
const controls = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;

function countControls(text: string): number {
  let count = 0;
  for (const _ of text.matchAll(controls)) count++;
  return count;
}

/**
 * PDF syntax read as text: a text operator standing as a word of its own (BT, ET, Tf, Td, TD, Tm,
 * TJ, Tj, T*), a kerning number between two strings, as in "(ab)-262(cd)", an object keyword (obj,
 * endobj, endstream, xref, startxref) or an object reference ("12 0 R").
 */
const syntaxSignal =
  /(?:^|[\s\])>])(?:BT|ET|Tf|Td|TD|Tm|TJ|Tj|T\*)(?=[\s[(<]|$)|\)\s*-?\d+(?:\.\d+)?\s*\(|\b(?:obj|endobj|endstream|xref|startxref)\b|\b\d+ \d+ R\b/g;

/** Whether text reads as PDF syntax: at least four signals, one per 40 non-blank characters or more. */
function readsAsPdfSyntax(text: string, nonBlank: number): boolean {
  let signals = 0;
  for (const _ of text.matchAll(syntaxSignal)) signals++;
  return signals >= 4 && signals * 40 >= nonBlank;
}

/**
 * Keeps text only when it reads like prose, in any script: at least 12 letters, marks or digits, at
 * most 8 % odd characters among the non-blank ones, at least 3 % white space once longer than 180
 * characters (a letter of a script written without spaces, such as Chinese, counts as a break), at
 * least 24 characters when it is a single line, no more punctuation and symbols than letters and
 * digits (a run of one character, such as a leader of dots, counted once), at most 2 % control
 * characters before cleaning (binary data read one byte a character holds about 12 %; text holds
 * none), and nothing that reads as PDF syntax. Otherwise gives the empty text.
 * Letters, marks and digits of every script count as alphanumerics; punctuation of every script and
 * currency and mathematical symbols are allowed; everything else that is not white space is odd.
 * Counts are in UTF-16 code units (a character outside the Basic Multilingual Plane counts two).
 */
export function textQualityFilter(text: string): string {
  const t = cleanExtractedText(text);
  if (!t) return "";
  if (countControls(text) * 50 > text.length) return "";
  let lines = 1;
  let alphanumerics = 0;
  let odd = 0;
  let spaces = 0;
  let unspaced = 0;
  // Punctuation, symbols and odd characters, a run of one character (a leader of dots, a rule of
  // dashes) counted once.
  let marks = 0;
  let previous = -1;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    let kind: CharClass;
    let units = 1;
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < t.length && (t.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      // A character outside the Basic Multilingual Plane: two code units of one class.
      kind = classify(t.slice(i, i + 2));
      units = 2;
      i++;
    } else {
      kind = (bmpClasses[c] || (bmpClasses[c] = classify(t[i]))) as CharClass;
    }
    if (c === 0x0a) lines++;
    if (kind === Space) spaces++;
    else if (kind === Alphanumeric || kind === UnspacedAlphanumeric) alphanumerics += units;
    else if (kind === Odd) odd += units;
    if (kind === UnspacedAlphanumeric) unspaced += units;
    if ((kind === Punctuation || kind === Odd) && c !== previous) marks++;
    if (kind !== Space) previous = c;
  }
  const nonBlank = t.length - spaces;
  const oddShare = nonBlank > 0 ? odd / nonBlank : 0;
  const spaceShare = (spaces + unspaced) / t.length;
  if (alphanumerics < 12) return "";
  if (oddShare > 0.08) return "";
  if (spaceShare < 0.03 && t.length > 180) return "";
  if (lines === 1 && t.length < 24) return "";
  if (alphanumerics < marks) return "";
  if (readsAsPdfSyntax(t, nonBlank)) return "";
  return t;
}
