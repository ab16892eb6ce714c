import { analyse } from "chardet";
import { decodeStrictUtf8, decodeTextBytes, decodeWindows1252 } from "./textBytes";

/**
 * Tells the encoding of a text file that is neither UTF-8 nor marked by a byte-order mark.
 *
 * chardet (a port of ICU's detector) rates the multi-byte East Asian encodings well and the
 * single-byte ones by their letter statistics, which are weak on short texts and do not know Mac
 * Roman or ISO-8859-15 at all. So every common encoding is decoded and each reading is judged by
 * what a wrong reading of text shows: control characters, letters of two scripts or a capital after
 * a small letter inside one word, symbols standing inside words, long runs of accented Latin
 * letters. The reading with the fewest such faults wins; windows-1252 wins a tie (it was the only
 * reading of such files before), then chardet's rating decides.
 */

/** Encodings a byte can be read in, as the web view's decoder names them. */
const singleByteLabels = [
  "windows-1252",
  "iso-8859-15",
  "macintosh",
  "windows-1250",
  "iso-8859-2",
  "windows-1251",
  "koi8-r",
  "koi8-u",
  "iso-8859-5",
  "windows-1253",
  "iso-8859-7",
  "windows-1254",
  "windows-1255",
  "windows-1256",
  "windows-1257",
  "windows-874",
] as const;
const multiByteLabels = ["shift_jis", "euc-jp", "gb18030", "big5", "euc-kr"] as const;

/**
 * Encodings whose letters chardet rates as one: a reading chardet leaves unrated takes a share of
 * its pair's rating, less than a rating chardet gave itself (a tie between two readings rated this
 * way goes to the one chardet named).
 */
const ratedAlike: Record<string, string> = {
  "iso-8859-15": "windows-1252",
  macintosh: "windows-1252",
  "iso-8859-2": "windows-1250",
  "windows-1250": "iso-8859-2",
  "koi8-u": "koi8-r",
  "windows-1253": "iso-8859-7",
};

/** chardet's names as the decoder's labels (the ISO Latin sets read as their Windows supersets). */
const chardetLabels: Record<string, string> = {
  "Shift_JIS": "shift_jis",
  "EUC-JP": "euc-jp",
  "GB18030": "gb18030",
  "Big5": "big5",
  "EUC-KR": "euc-kr",
  "ISO-8859-1": "windows-1252",
  "ISO-8859-2": "iso-8859-2",
  "ISO-8859-5": "iso-8859-5",
  "ISO-8859-6": "windows-1256",
  "ISO-8859-7": "iso-8859-7",
  "ISO-8859-8": "windows-1255",
  "ISO-8859-9": "windows-1254",
  "windows-1250": "windows-1250",
  "windows-1251": "windows-1251",
  "windows-1252": "windows-1252",
  "windows-1253": "windows-1253",
  "windows-1254": "windows-1254",
  "windows-1256": "windows-1256",
  "windows-1257": "windows-1257",
  "windows-874": "windows-874",
  "KOI8-R": "koi8-r",
};

/** How much of a file the detection looks at. */
const sampleBytes = 16 * 1024;

/** Faults allowed in the best reading: two, or one in twenty of its characters outside ASCII. */
const faultShare = 0.05;
/** The share of its pair's rating that a reading chardet left unrated takes. */
const borrowedRating = 0.75;
/** Two readings rated by chardet closer than this cannot be told apart by the rating. */
const closeRating = 0.8;

const letter = /\p{L}/u;
const upper = /\p{Lu}/u;
const lower = /\p{Ll}/u;
const mark = /\p{M}/u;
const dashes = new Set(["\u2013", "\u2014"]);
const wordJoiners = new Set(["'", "\u2019", "\u2018", "\u02bc", "\u00b4", "`", "\u00b7", "-", "\u2010", "\u2011"]);
// Symbols that stand next to a letter or digit only in a wrong reading.
const strayNearLetters = /[\u00a4\u00a6\u00a8\u00ac\u00af\u00b8\u00bc-\u00be\u00d7\u00f7\u02c7\u02d8-\u02dd\u2020\u2021\u2030\u2202\u2206\u220f\u2211\u221a\u221e\u222b\u2248\u2260\u2264\u2265\u25ca\u2500-\u257f\u2580-\u259f\u2320\u2321\u00b1\u00b5\u03a9\u03c0\u2122\u00ae\u00a9\u00b6\u00a7]/u;

function scriptOf(char: string): string {
  const code = char.codePointAt(0) ?? 0;
  if (code < 0x250 || (code >= 0x1e00 && code < 0x1f00)) return "latin";
  if (code >= 0x370 && code < 0x400) return "greek";
  if (code >= 0x400 && code < 0x530) return "cyrillic";
  if (code >= 0x590 && code < 0x600) return "hebrew";
  if ((code >= 0x600 && code < 0x700) || (code >= 0xfb50 && code < 0xff00)) return "arabic";
  if (code >= 0xe00 && code < 0xe80) return "thai";
  if ((code >= 0x1100 && code < 0x1200) || (code >= 0x3130 && code < 0x3190) || (code >= 0xac00 && code < 0xd7b0)) return "hangul";
  if (code >= 0xff61 && code < 0xffa0) return "halfwidth";
  return "cjk";
}

/** A letter of a script that separates its words with spaces (where a symbol inside a word is wrong). */
function inWords(char: string): boolean {
  if (!letter.test(char)) return false;
  const script = scriptOf(char);
  return script === "latin" || script === "greek" || script === "cyrillic";
}

/** A letter or an ASCII digit. */
const touchesWord = (char: string) => letter.test(char) || (char >= "0" && char <= "9");

/** The faults of a reading: places where it does not look like text written by someone. */
function readingFaults(text: string): { faults: number; nonAscii: number } {
  let faults = 0;
  let nonAscii = 0;
  let latinRun = 0;
  const chars = Array.from(text);
  for (let i = 0; i < chars.length; i++) {
    const char = chars[i];
    const code = char.codePointAt(0) ?? 0;
    if (code < 0x80) {
      latinRun = 0;
      continue;
    }
    const before = chars[i - 1] ?? " ";
    const after = chars[i + 1] ?? " ";
    const isLetter = letter.test(char);
    const script = scriptOf(char);
    if (isLetter && script === "latin") {
      latinRun++;
      if (latinRun === 4) faults++;
    } else if (!mark.test(char)) {
      latinRun = 0;
    }
    nonAscii++;
    if (code <= 0x9f || code === 0xfffd || (code >= 0xe000 && code < 0xf900) || script === "halfwidth") {
      faults++;
    } else if (isLetter) {
      if ([before, after].some((c) => letter.test(c) && scriptOf(c) !== script)) faults++;
      else if ((upper.test(char) && lower.test(before)) || (lower.test(char) && upper.test(after))) faults++;
      else if ((char === "\u00aa" || char === "\u00ba") && letter.test(after)) faults++;
    } else if (!mark.test(char)) {
      if (char === "\u00a4") faults++;
      else if (inWords(before) && inWords(after) && !wordJoiners.has(char)) {
        // A dash joins two words ("palabra—otra"), not a word and one letter ("Encarnaci—n").
        if (!dashes.has(char) || !letter.test(chars[i - 2] ?? " ") || !letter.test(chars[i + 2] ?? " ")) faults++;
      }
      else if (strayNearLetters.test(char) && (touchesWord(before) || touchesWord(after))) faults++;
    }
  }
  return { faults, nonAscii };
}

interface Reading {
  label: string;
  text: string;
  faults: number;
  nonAscii: number;
  rating: number;
}

function readAs(label: string, bytes: Uint8Array, rating: number): Reading | null {
  let text: string;
  try {
    text = label === "windows-1252" ? decodeWindows1252(bytes) : new TextDecoder(label, { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  return { label, text, ...readingFaults(text), rating };
}

/**
 * The text of a UTF-16 file without a byte-order mark, told by its zero bytes: the high bytes of
 * the ASCII characters (line feeds, spaces, digits) it holds, nine in ten of them on one side of
 * each pair. Text in any other encoding has no zero bytes. Null when the pattern is not there or
 * the reading does not look like text (control characters, a broken surrogate pair, many faults).
 */
function utf16ByZeroBytes(bytes: Uint8Array): string | null {
  const sample = sampleOf(bytes);
  let even = 0;
  let odd = 0;
  for (let i = 0; i < sample.length; i++) {
    if (sample[i] !== 0) continue;
    if (i % 2 === 0) even++;
    else odd++;
  }
  const zeros = even + odd;
  const label = zeros < 2 ? null : odd >= 0.9 * zeros ? "utf-16le" : even >= 0.9 * zeros ? "utf-16be" : null;
  if (!label) return null;
  // A UTF-8 text with a few stray zero bytes stays UTF-8; UTF-16 with that few ASCII characters
  // (East Asian text) is never valid UTF-8.
  // (A sample cut at a line feed never splits a UTF-8 character.)
  if (zeros < sample.length / 4 && decodeStrictUtf8(sample) !== null) return null;
  const reading = readAs(label, sample.subarray(0, sample.length & ~1), 0);
  if (!reading || /[\u0000-\u0008\u000e-\u001f]/.test(reading.text) || reading.faults > reading.nonAscii * faultShare) {
    return null;
  }
  return new TextDecoder(label).decode(bytes);
}

/** The first bytes of a file, cut back to the start of a line when it is cut (never a split character). */
function sampleOf(bytes: Uint8Array): Uint8Array {
  if (bytes.length <= sampleBytes) return bytes;
  const end = bytes.lastIndexOf(0x0a, sampleBytes);
  return bytes.subarray(0, end > sampleBytes / 2 ? end + 1 : sampleBytes);
}

/**
 * The encoding of a file that is not valid UTF-8 and has no byte-order mark, as a decoder label,
 * or null when it cannot be told with confidence (no reading looks like text, or two different
 * readings look equally right).
 */
export function detectTextEncoding(bytes: Uint8Array): string | null {
  const sample = sampleOf(bytes);
  const ratings = new Map<string, number>();
  for (const match of analyse(sample)) {
    const label = chardetLabels[match.name];
    if (label && !ratings.has(label)) ratings.set(label, match.confidence);
  }
  const readings = [...singleByteLabels, ...multiByteLabels]
    .map((label) => readAs(label, sample, ratings.get(label) ?? borrowedRating * (ratings.get(ratedAlike[label]) ?? 0)))
    .filter((reading): reading is Reading => reading !== null)
    .sort((a, b) => a.faults - b.faults || b.rating - a.rating);
  const tied = readings.filter((reading) => reading.faults === readings[0]?.faults);
  const best = pickAmongTied(tied);
  if (!best || best.faults > Math.max(2, best.nonAscii * faultShare)) return null;
  if (best.label === "windows-1252") return best.label;
  const rival = tied.find((other) => other.text !== best.text && other.rating >= closeRating * best.rating);
  return rival ? null : best.label;
}

/**
 * The reading to take among those with the fewest faults (sorted by chardet's rating): windows-1252
 * unless a different reading is rated clearly higher, else the best rated.
 */
function pickAmongTied(tied: Reading[]): Reading | undefined {
  const western = tied.find((reading) => reading.label === "windows-1252");
  if (!western) return tied[0];
  const top = Math.max(0, ...tied.filter((other) => other.text !== western.text).map((other) => other.rating));
  return western.rating >= closeRating * top ? western : tied[0];
}

/**
 * Decodes a text file: by its byte-order mark when it starts with one (UTF-8, UTF-16 little- or
 * big-endian; the mark itself is not text), as UTF-16 when its zero bytes show it, as UTF-8 when
 * it is valid UTF-8, else in the encoding `detectTextEncoding` tells (windows-1252 byte for byte).
 * Gives null when the encoding cannot be told.
 */
export function decodeTextFile(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return decodeTextBytes(bytes.subarray(3));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes.subarray(2));
  const wide = utf16ByZeroBytes(bytes);
  if (wide !== null) return wide;
  const utf8 = decodeStrictUtf8(bytes);
  if (utf8 !== null) return utf8;
  const encoding = detectTextEncoding(bytes);
  if (encoding === null) return null;
  return encoding === "windows-1252" ? decodeWindows1252(bytes) : new TextDecoder(encoding).decode(bytes);
}
