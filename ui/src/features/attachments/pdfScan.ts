import { inflateBytes } from "./inflate";
import { decodeWindows1252 } from "./textBytes";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

const literalEscapes: Record<string, string> = { n: "\n", r: "\r", t: "\t", b: "\b", f: "\f" };

function unescapeLiteral(content: string): string {
  return content.replace(/\\([\\()nrtbf]|[0-7]{1,3})/g, (_match, escape: string) => {
    if (escape in literalEscapes) return literalEscapes[escape];
    if (/^[0-7]/.test(escape)) return String.fromCharCode(parseInt(escape, 8));
    return escape;
  });
}

function decodeHexString(content: string): string {
  let digits = content.replace(/\s/g, "");
  if (digits.length % 2 === 1) digits += "0";
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.slice(2 * i, 2 * i + 2), 16);
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
    let text = "";
    for (let i = 2; i + 1 < bytes.length; i += 2) text += String.fromCharCode((bytes[i] << 8) | bytes[i + 1]);
    return text;
  }
  return decodeWindows1252(bytes);
}

/**
 * Every string of a piece of PDF syntax, left to right: literal strings "(...)" with nesting and
 * escapes, and hexadecimal strings "<...>" (UTF-16 big-endian after a FE FF mark, else
 * windows-1252). A literal string left open takes the rest of the text; a "<" without a closing
 * ">" and the dictionary opener "<<" are passed over.
 */
export function readPdfStrings(text: string): string[] {
  const strings: string[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "(") {
      let depth = 1;
      let j = i + 1;
      for (; j < text.length; j++) {
        const c = text[j];
        if (text[j - 1] === "\\") continue;
        if (c === "(") depth++;
        else if (c === ")" && --depth === 0) break;
      }
      strings.push(unescapeLiteral(text.slice(i + 1, j)));
      i = j + 1;
    } else if (ch === "<" && text[i + 1] === "<") {
      // A dictionary opener: its strings are read like any other.
      i += 2;
    } else if (ch === "<") {
      const close = text.indexOf(">", i + 1);
      if (close < 0) {
        i++;
      } else {
        strings.push(decodeHexString(text.slice(i + 1, close)));
        i = close + 1;
      }
    } else {
      i++;
    }
  }
  return strings;
}

/** The readable text of a content stream: the strings of its text objects (BT ... ET) that pass the quality filter. */
export function textFromContentStream(text: string): string {
  const pieces: string[] = [];
  let position = 0;
  for (;;) {
    const begin = text.indexOf("BT", position);
    if (begin < 0) break;
    const end = text.indexOf("ET", begin + 2);
    if (end < 0) break;
    for (const found of readPdfStrings(text.slice(begin + 2, end))) {
      if (!found) continue;
      const filtered = textQualityFilter(found);
      if (filtered) pieces.push(filtered);
    }
    position = end + 2;
  }
  return pieces.length > 0 ? cleanExtractedText(pieces.join(" ")) : "";
}

const otherDecodeFilter = /\/([A-Za-z0-9]*)Decode\b/g;

function filterOf(dictionary: string | null): "flate" | "other" | "none" {
  if (dictionary === null) return "none";
  if (/\/FlateDecode\b/.test(dictionary)) return "flate";
  for (const match of dictionary.matchAll(otherDecodeFilter)) {
    if (match[1] !== "Flate") return "other";
  }
  return "none";
}

/**
 * Scans a PDF's raw bytes for content streams and reads the text of each: FlateDecode streams are
 * inflated first (a stream that fails or inflates beyond the cap is skipped), streams with any
 * other filter are skipped, unfiltered ones are read as they are.
 */
export async function scanPdfStreams(bytes: Uint8Array): Promise<string> {
  const text = decodeWindows1252(bytes);
  const collected: string[] = [];
  let position = 0;
  while (position < text.length) {
    const keyword = text.indexOf("stream", position);
    if (keyword < 0) break;
    let dataStart = keyword + 6;
    if (text.startsWith("\r\n", dataStart)) dataStart += 2;
    else if (text[dataStart] === "\n") dataStart += 1;
    const endKeyword = text.indexOf("endstream", dataStart);
    if (endKeyword < 0) break;
    position = endKeyword + 9;

    const open = text.lastIndexOf("<<", keyword);
    const close = text.lastIndexOf(">>", keyword);
    const dictionary = open >= 0 && close > open ? text.slice(open, close + 2) : null;

    let dataEnd = endKeyword;
    if (text.startsWith("\r\n", dataEnd - 2) && dataEnd - 2 >= dataStart) dataEnd -= 2;
    else if ((text[dataEnd - 1] === "\n" || text[dataEnd - 1] === "\r") && dataEnd - 1 >= dataStart) dataEnd -= 1;
    const data = bytes.subarray(dataStart, dataEnd);

    const filter = filterOf(dictionary);
    if (filter === "other") continue;
    let decoded: string;
    if (filter === "flate") {
      try {
        decoded = decodeWindows1252(await inflateBytes(data, "deflate"));
      } catch {
        // A damaged stream, or one that would inflate beyond the cap, is skipped.
        continue;
      }
    } else {
      decoded = decodeWindows1252(data);
    }
    const found = textFromContentStream(decoded);
    if (found) collected.push(found);
  }
  return cleanExtractedText(collected.join("\n\n"));
}

/** Every readable string of a whole PDF file, joined by spaces and judged once more as a whole. */
export function scanPdfStrings(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (const found of readPdfStrings(decodeWindows1252(bytes))) {
    const filtered = textQualityFilter(found);
    if (filtered) pieces.push(filtered);
  }
  return textQualityFilter(pieces.join(" "));
}
