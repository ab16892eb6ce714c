import { TextBuilder } from "../../lib/textBuilder";
import { forwardByteSearch, indexOfBytes } from "./forwardSearch";
import { InflateLimitError, inflateBytes, inflateOutputCap } from "./inflate";
import { decodeWindows1252 } from "./textBytes";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

/** The raw scans read at most this many bytes from the start of a file. */
export const pdfScanByteCap = 32 * 1024 * 1024;
/** The most all streams of one file may inflate to together in the stream scan. */
export const pdfScanInflateCap = 128 * 1024 * 1024;
/** The most FlateDecode streams the stream scan inflates in one file; later ones are skipped. */
export const pdfScanInflateCountCap = 10_000;

const openParen = 0x28;
const closeParen = 0x29;
const backslash = 0x5c;
const lessThan = 0x3c;
const greaterThan = 0x3e;
const slash = 0x2f;
const underscore = 0x5f;

const literalEscapes: Record<string, string> = { n: "\n", r: "\r", t: "\t", b: "\b", f: "\f" };

function unescapeLiteral(content: string): string {
  return content.replace(/\\([\\()nrtbf]|[0-7]{1,3})/g, (_match, escape: string) => {
    if (escape in literalEscapes) return literalEscapes[escape];
    if (/^[0-7]/.test(escape)) return String.fromCharCode(parseInt(escape, 8));
    return escape;
  });
}

/** The value of a hexadecimal digit, or -1. */
function hexValue(c: number): number {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x41 && c <= 0x46) return c - 0x37;
  if (c >= 0x61 && c <= 0x66) return c - 0x57;
  return -1;
}

/**
 * The byte that a pair of characters gives when read as parseInt(pair, 16) would read it (a
 * leading sign, a lone first digit, a "0x" prefix, NaN as 0), without building the pair.
 */
function pairValue(first: number, second: number): number {
  if (first === 0x2b || first === 0x2d) {
    const digit = hexValue(second);
    if (digit < 0) return 0;
    return first === 0x2d ? (256 - digit) & 0xff : digit;
  }
  const high = hexValue(first);
  if (high < 0 || (high === 0 && (second === 0x78 || second === 0x58))) return 0;
  const low = hexValue(second);
  return low < 0 ? high : high * 16 + low;
}

function decodeHexString(content: string): string {
  let digits = content.replace(/\s/g, "");
  if (digits.length % 2 === 1) digits += "0";
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = pairValue(digits.charCodeAt(2 * i), digits.charCodeAt(2 * i + 1));
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
    const units = new Uint16Array((bytes.length - 2) >> 1);
    for (let i = 0; i < units.length; i++) units[i] = (bytes[2 + 2 * i] << 8) | bytes[3 + 2 * i];
    return utf16Units(units);
  }
  return decodeWindows1252(bytes);
}

/** The string of UTF-16 code units, taken a few thousand at a time. */
function utf16Units(units: Uint16Array): string {
  const out = new TextBuilder();
  for (let i = 0; i < units.length; i += 4096) out.add(String.fromCharCode(...units.subarray(i, i + 4096)));
  return out.toString();
}

/**
 * Hands every string of a piece of PDF syntax to `visit`, left to right, in one pass: literal
 * strings "(...)" with nesting and escapes, and hexadecimal strings "<...>" (UTF-16 big-endian
 * after a FE FF mark, else windows-1252). A literal string left open takes the rest of the bytes; a
 * "<" without a closing ">" and the dictionary opener "<<" are passed over. Bytes are read as
 * windows-1252, one character each.
 */
export function visitPdfStrings(bytes: Uint8Array, visit: (text: string) => void): void {
  const nextClose = forwardByteSearch(bytes, greaterThan);
  let i = 0;
  while (i < bytes.length) {
    const ch = bytes[i];
    if (ch === openParen) {
      let depth = 1;
      let j = i + 1;
      for (; j < bytes.length; j++) {
        if (bytes[j - 1] === backslash) continue;
        const c = bytes[j];
        if (c === openParen) depth++;
        else if (c === closeParen && --depth === 0) break;
      }
      visit(j > i + 1 ? unescapeLiteral(decodeWindows1252(bytes.subarray(i + 1, j))) : "");
      i = j + 1;
    } else if (ch === lessThan && bytes[i + 1] === lessThan) {
      // A dictionary opener: its strings are read like any other.
      i += 2;
    } else if (ch === lessThan) {
      const close = nextClose(i + 1);
      if (close < 0) {
        i++;
      } else {
        visit(decodeHexString(decodeWindows1252(bytes.subarray(i + 1, close))));
        i = close + 1;
      }
    } else {
      i++;
    }
  }
}

/** Every string of a piece of PDF syntax, as `visitPdfStrings` finds them. */
export function readPdfStrings(bytes: Uint8Array): string[] {
  const strings: string[] = [];
  visitPdfStrings(bytes, (text) => strings.push(text));
  return strings;
}

/** The readable text of a content stream: the strings of its text objects (BT ... ET) that pass the quality filter. */
export function textFromContentStream(bytes: Uint8Array): string {
  const pieces: string[] = [];
  let position = 0;
  for (;;) {
    const begin = indexOfBytes(bytes, "BT", position);
    if (begin < 0) break;
    const end = indexOfBytes(bytes, "ET", begin + 2);
    if (end < 0) break;
    visitPdfStrings(bytes.subarray(begin + 2, end), (found) => {
      if (!found) return;
      const filtered = textQualityFilter(found);
      if (filtered) pieces.push(filtered);
    });
    position = end + 2;
  }
  return pieces.length > 0 ? cleanExtractedText(pieces.join(" ")) : "";
}

const isAlphanumericByte = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

/** Whether `bytes` hold the ASCII `text` at `at`. */
function holdsAscii(bytes: Uint8Array, at: number, text: string): boolean {
  for (let k = 0; k < text.length; k++) if (bytes[at + k] !== text.charCodeAt(k)) return false;
  return true;
}

/** The first position in the sorted `positions` that is at least `from`. */
function lowerBound(positions: readonly number[], from: number): number {
  let low = 0;
  let high = positions.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (positions[middle] < from) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * What the bytes before a position hold for a stream's dictionary, gathered in one forward walk:
 * the last "<<" and ">>", and where the filter names ("/" letters or digits "Decode", a whole word)
 * start, FlateDecode apart from the others.
 */
class DictionaryTracker {
  private walked = 0;
  private lastOpen = -1;
  private lastClose = -1;
  private readonly flate: number[] = [];
  private readonly otherFilters: number[] = [];

  constructor(private readonly bytes: Uint8Array) {}

  /**
   * The filter named by the dictionary before `keyword`: the bytes from the last "<<" before it to
   * the last ">>" before it, when the ">>" comes after the "<<"; "none" without a dictionary.
   */
  filterBefore(keyword: number): "flate" | "other" | "none" {
    const bytes = this.bytes;
    let i = this.walked;
    while (i < keyword) {
      const c = bytes[i];
      if (c === lessThan && bytes[i + 1] === lessThan) this.lastOpen = i;
      else if (c === greaterThan && bytes[i + 1] === greaterThan) this.lastClose = i;
      else if (c === slash) {
        let end = i + 1;
        while (end < bytes.length && isAlphanumericByte(bytes[end])) end++;
        if (end - (i + 1) >= 6 && holdsAscii(bytes, end - 6, "Decode") && bytes[end] !== underscore) {
          const isFlate = end - (i + 1) === 11 && holdsAscii(bytes, i + 1, "Flate");
          (isFlate ? this.flate : this.otherFilters).push(i);
        }
        // The name holds no "<" or ">": the walk goes on after it.
        i = Math.max(i + 1, Math.min(end, keyword));
        continue;
      }
      i++;
    }
    this.walked = Math.max(this.walked, i);
    const open = this.lastOpen;
    const close = this.lastClose;
    if (open < 0 || close <= open) return "none";
    const within = (positions: readonly number[]) => {
      const at = lowerBound(positions, open);
      return at < positions.length && positions[at] < close;
    };
    if (within(this.flate)) return "flate";
    return within(this.otherFilters) ? "other" : "none";
  }
}

/** Whether data start with a zlib header (deflate, no preset dictionary, a valid check value). */
function hasZlibHeader(data: Uint8Array): boolean {
  return data.length >= 2 && (data[0] & 0x0f) === 8 && (data[0] >> 4) <= 7 && (data[1] & 0x20) === 0 && ((data[0] << 8) | data[1]) % 31 === 0;
}

/**
 * Scans the first `pdfScanByteCap` bytes of a PDF for content streams and reads the text of each,
 * in one forward pass: FlateDecode streams are inflated first (a stream that fails, that would
 * inflate beyond the cap, or that would take the file's streams beyond `pdfScanInflateCap`, is
 * skipped, as is every one after the first `pdfScanInflateCountCap`), streams with any other
 * filter are skipped, unfiltered ones are read as they are.
 */
export async function scanPdfStreams(bytes: Uint8Array): Promise<string> {
  const scanned = bytes.subarray(0, pdfScanByteCap);
  const dictionaries = new DictionaryTracker(scanned);
  let inflateAllowance = pdfScanInflateCap;
  let inflateCount = 0;
  const collected: string[] = [];
  let position = 0;
  while (position < scanned.length) {
    const keyword = indexOfBytes(scanned, "stream", position);
    if (keyword < 0) break;
    let dataStart = keyword + 6;
    if (scanned[dataStart] === 0x0d && scanned[dataStart + 1] === 0x0a) dataStart += 2;
    else if (scanned[dataStart] === 0x0a) dataStart += 1;
    const endKeyword = indexOfBytes(scanned, "endstream", dataStart);
    if (endKeyword < 0) break;
    position = endKeyword + 9;

    const filter = dictionaries.filterBefore(keyword);
    if (filter === "other") continue;

    let dataEnd = endKeyword;
    if (scanned[dataEnd - 2] === 0x0d && scanned[dataEnd - 1] === 0x0a && dataEnd - 2 >= dataStart) dataEnd -= 2;
    else if ((scanned[dataEnd - 1] === 0x0a || scanned[dataEnd - 1] === 0x0d) && dataEnd - 1 >= dataStart) dataEnd -= 1;
    // A text object ("BT" ... "ET") needs four bytes; a zlib stream needs its two-byte header.
    if (dataEnd - dataStart < (filter === "flate" ? 2 : 4)) continue;
    let data = scanned.subarray(dataStart, dataEnd);
    if (filter === "flate") {
      // A stream without a zlib header would fail to inflate: it is skipped without trying.
      if (!hasZlibHeader(data) || ++inflateCount > pdfScanInflateCountCap) continue;
      const cap = Math.min(inflateOutputCap, inflateAllowance);
      try {
        data = await inflateBytes(data, "deflate", cap);
        inflateAllowance -= data.byteLength;
      } catch (failure) {
        // A damaged stream, or one that would inflate beyond the caps, is skipped; what a stream
        // inflated before it reached its cap counts against the file's allowance.
        if (failure instanceof InflateLimitError) inflateAllowance -= cap;
        continue;
      }
    }
    const found = textFromContentStream(data);
    if (found) collected.push(found);
  }
  return cleanExtractedText(collected.join("\n\n"));
}

/** Every readable string of the first `pdfScanByteCap` bytes of a PDF, joined by spaces and judged once more as a whole. */
export function scanPdfStrings(bytes: Uint8Array): string {
  const pieces: string[] = [];
  visitPdfStrings(bytes.subarray(0, pdfScanByteCap), (found) => {
    if (!found) return;
    const filtered = textQualityFilter(found);
    if (filtered) pieces.push(filtered);
  });
  return textQualityFilter(pieces.join(" "));
}
