/** The combining mark of each spacing diacritic that a font may draw as a glyph of its own. */
const combiningOf: Record<string, string> = {
  "\u00B4": "\u0301", // ´ acute
  "\u02CA": "\u0301", // ˊ
  "`": "\u0300", // grave
  "\u02CB": "\u0300", // ˋ
  "\u02C6": "\u0302", // ˆ circumflex
  "\u02DC": "\u0303", // ˜ tilde
  "\u00A8": "\u0308", // ¨ diaeresis
  "\u02DA": "\u030A", // ˚ ring
  "\u00B8": "\u0327", // ¸ cedilla
  "\u02C7": "\u030C", // ˇ caron
  "\u00AF": "\u0304", // ¯ macron
  "\u02D8": "\u0306", // ˘ breve
  "\u02D9": "\u0307", // ˙ dot above
  "\u02DD": "\u030B", // ˝ double acute
  "\u02DB": "\u0328", // ˛ ogonek
};

const anyDiacritic = /[\u00B4\u02CA`\u02CB\u02C6\u02DC\u00A8\u02DA\u00B8\u02C7\u00AF\u02D8\u02D9\u02DD\u02DB\u0300-\u036F]/;
const letter = /^\p{L}$/u;
const letterOrMark = /^[\p{L}\p{M}]$/u;
/** What follows an apostrophe in an English contraction (it´s, don´t, I´m, we´ll, you´re, I´ve, he´d). */
const contractionTail = /^(?:s|t|m|d|ll|re|ve)(?![\p{L}\p{M}])/u;
/** Marks that sit below the letter: a dotless i or j keeps its shape under them. */
const belowMarks = new Set(["\u0327", "\u0328"]);

/** The one precomposed letter of a letter and a combining mark, or null when Unicode has none. */
function compose(base: string, mark: string): string | null {
  let letterPart = base;
  if (!belowMarks.has(mark)) {
    // A dotless i or j only exists to carry an accent above it.
    if (base === "\u0131") letterPart = "i";
    else if (base === "\u0237") letterPart = "j";
  }
  const composed = (letterPart + mark).normalize("NFC");
  return composed.length === 1 ? composed : null;
}

/**
 * Joins the accents that a PDF draws as glyphs of their own to their letters, as pdftotext does:
 * pdfLaTeX in its default OT1 encoding writes "C´alculo", "ma˜nana" and "Qu´ımica". A spacing
 * diacritic (´ ` ˆ ˜ ¨ ˚ ¸ ˇ ¯ ˘ ˙ ˝ ˛) becomes one precomposed letter with the letter that follows
 * it, or else with the letter before it (a cedilla drawn after its capital, "C¸"); a dotless ı or ȷ
 * under an accent above becomes i or j. A combining mark with no letter before it (handed over
 * ahead of its letter) joins the letter after it. Nothing changes where Unicode has no precomposed
 * letter for the pair, nor for an acute or grave used as an apostrophe in an English contraction
 * ("it´s", "don´t"), nor for a grave that a later grave on the same line closes (`code`).
 */
export function composeLooseAccents(text: string): string {
  if (!anyDiacritic.test(text)) return text;
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const spacing = combiningOf[ch];
    const code = ch.charCodeAt(0);
    const combining = code >= 0x300 && code <= 0x36f ? ch : undefined;
    const mark = spacing ?? combining;
    if (mark === undefined) {
      out += ch;
      continue;
    }
    const before = out.length > 0 ? out[out.length - 1] : "";
    const after = i + 1 < text.length ? text[i + 1] : "";
    if (combining !== undefined && letterOrMark.test(before)) {
      // A combining mark in its place, after its letter.
      out += ch;
      continue;
    }
    const apostrophe = (ch === "\u00B4" || ch === "`") && letter.test(before) && contractionTail.test(text.slice(i + 1, i + 4));
    const quotesCode = ch === "`" && text.indexOf("`", i + 1) >= 0 && text.indexOf("`", i + 1) < lineEnd(text, i);
    if (apostrophe || quotesCode) {
      out += ch;
      continue;
    }
    const withNext = letter.test(after) ? compose(after, mark) : null;
    if (withNext) {
      out += withNext;
      i++;
      continue;
    }
    const withPrevious = spacing !== undefined && letter.test(before) ? compose(before, mark) : null;
    if (withPrevious) {
      out = out.slice(0, -1) + withPrevious;
      continue;
    }
    out += ch;
  }
  return out;
}

function lineEnd(text: string, from: number): number {
  const end = text.indexOf("\n", from);
  return end < 0 ? text.length : end;
}
