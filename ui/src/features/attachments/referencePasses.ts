// The earlier pattern-based text passes and raw PDF scans, kept only as the reference that the
// tests compare the linear passes against on ordinary input. Never used by the page.
import { inflateBytes } from "./inflate";
import { decodeWindows1252 } from "./textBytes";

const cleanSteps: readonly ((text: string) => string)[] = [
  (t) => t.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g, " "),
  (t) => t.replace(/[\u200B\u200C\u200D\uFEFF]/g, ""),
  (t) => t.replace(/\r/g, ""),
  (t) => t.replace(/[ \t]+\n/g, "\n"),
  (t) => t.replace(/\n{3,}/g, "\n\n"),
  (t) => t.replace(/[ \t]{2,}/g, " "),
  (t) => t.trim(),
];

export const referenceBlanksBeforeLineFeeds = (t: string) => t.replace(/[ \t]+\n/g, "\n");

export function referenceCleanExtractedText(text: string): string {
  return cleanSteps.reduce((t, step) => step(t), text);
}

export function referenceSanitizeText(text: string): string {
  return text
    .replace(/[\uD800-\uDFFF]+/g, (run) => {
      let kept = "";
      for (let i = 0; i < run.length; i++) {
        const unit = run.charCodeAt(i);
        if (unit <= 0xdbff && i + 1 < run.length && run.charCodeAt(i + 1) >= 0xdc00) {
          kept += run.slice(i, i + 2);
          i++;
        }
      }
      return kept;
    })
    .replace(/[\u0000-\u0008\u000B-\u001F\u007F]/g, "")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

const namedEntities: Record<string, string> = { amp: "&", apos: "'", gt: ">", lt: "<", nbsp: " ", quot: '"' };

export function referenceDecodeXmlEntities(text: string): string {
  return text.replace(/&(?:#x([0-9a-fA-F]+)|#([0-9]+)|(amp|apos|gt|lt|nbsp|quot));/g, (match, hex, dec, name) => {
    const code = hex !== undefined ? parseInt(hex, 16) : dec !== undefined ? parseInt(dec, 10) : null;
    if (code !== null) return code <= 0x10ffff ? String.fromCodePoint(code) : match;
    return namedEntities[name as string];
  });
}

export function referenceDocxXmlToText(xml: string): string {
  return [
    (t: string) => t.replace(/<\/w:p>\s*<\/w:tc>/g, "</w:tc>"),
    (t: string) => t.replace(/<w:tab\s*\/>/g, "\t"),
    (t: string) => t.replace(/<w:br(?:\s[^>]*)?\/>/g, "\n"),
    (t: string) => t.replace(/<w:cr(?:\s[^>]*)?\/>/g, "\n"),
    (t: string) => t.replace(/<\/w:p>/g, "\n\n"),
    (t: string) => t.replace(/<\/w:tr>/g, "\n"),
    (t: string) => t.replace(/<\/w:tc>/g, "\t"),
    (t: string) => t.replace(/<[^>]*>/g, ""),
    referenceDecodeXmlEntities,
    ...cleanSteps,
  ].reduce((t, step) => step(t), xml);
}

const literalEscapes: Record<string, string> = { n: "\n", r: "\r", t: "\t", b: "\b", f: "\f" };

export function referenceReadPdfStrings(text: string): string[] {
  const unescape = (content: string) =>
    content.replace(/\\([\\()nrtbf]|[0-7]{1,3})/g, (_match, escape: string) => {
      if (escape in literalEscapes) return literalEscapes[escape];
      if (/^[0-7]/.test(escape)) return String.fromCharCode(parseInt(escape, 8));
      return escape;
    });
  const hex = (content: string) => {
    let digits = content.replace(/\s/g, "");
    if (digits.length % 2 === 1) digits += "0";
    const bytes = new Uint8Array(digits.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.slice(2 * i, 2 * i + 2), 16);
    if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
      let out = "";
      for (let i = 2; i + 1 < bytes.length; i += 2) out += String.fromCharCode((bytes[i] << 8) | bytes[i + 1]);
      return out;
    }
    return decodeWindows1252(bytes);
  };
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
      strings.push(unescape(text.slice(i + 1, j)));
      i = j + 1;
    } else if (ch === "<" && text[i + 1] === "<") {
      i += 2;
    } else if (ch === "<") {
      const close = text.indexOf(">", i + 1);
      if (close < 0) {
        i++;
      } else {
        strings.push(hex(text.slice(i + 1, close)));
        i = close + 1;
      }
    } else {
      i++;
    }
  }
  return strings;
}

export function referenceTextFromContentStream(text: string, filter: (t: string) => string): string {
  const pieces: string[] = [];
  let position = 0;
  for (;;) {
    const begin = text.indexOf("BT", position);
    if (begin < 0) break;
    const end = text.indexOf("ET", begin + 2);
    if (end < 0) break;
    for (const found of referenceReadPdfStrings(text.slice(begin + 2, end))) {
      if (!found) continue;
      const filtered = filter(found);
      if (filtered) pieces.push(filtered);
    }
    position = end + 2;
  }
  return pieces.length > 0 ? referenceCleanExtractedText(pieces.join(" ")) : "";
}

function referenceFilterOf(dictionary: string | null): "flate" | "other" | "none" {
  if (dictionary === null) return "none";
  if (/\/FlateDecode\b/.test(dictionary)) return "flate";
  for (const match of dictionary.matchAll(/\/([A-Za-z0-9]*)Decode\b/g)) {
    if (match[1] !== "Flate") return "other";
  }
  return "none";
}

/** The stream scan as it was, given the quality filter (which both versions share). */
export async function referenceScanPdfStreams(bytes: Uint8Array, filter: (t: string) => string): Promise<string> {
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
    const kind = referenceFilterOf(dictionary);
    if (kind === "other") continue;
    let decoded: string;
    if (kind === "flate") {
      try {
        decoded = decodeWindows1252(await inflateBytes(data, "deflate"));
      } catch {
        continue;
      }
    } else {
      decoded = decodeWindows1252(data);
    }
    const found = referenceTextFromContentStream(decoded, filter);
    if (found) collected.push(found);
  }
  return referenceCleanExtractedText(collected.join("\n\n"));
}
