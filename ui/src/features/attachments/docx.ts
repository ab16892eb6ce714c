import { runSteps } from "./pauses";
import { cleanExtractedTextSteps } from "./textQuality";
import { decodeTextBytes, readFileBytes } from "./textBytes";
import { readZipEntries } from "./zip";

/** The DOCX parts that hold text besides the headers and footers. */
export const docxTextParts: readonly string[] = [
  "word/document.xml",
  "word/footnotes.xml",
  "word/endnotes.xml",
  "word/comments.xml",
];

const headerOrFooterPart = /^word\/(?:header|footer)\d+\.xml$/i;

/** True for the entries of a DOCX archive whose text is extracted. */
export function isDocxTextPart(name: string): boolean {
  return docxTextParts.includes(name) || headerOrFooterPart.test(name);
}

const namedEntities: Record<string, string> = {
  amp: "&",
  apos: "'",
  gt: ">",
  lt: "<",
  nbsp: " ",
  quot: '"',
};

/**
 * Replaces XML character references (hexadecimal "&#x..;" and decimal "&#..;") and the named
 * references amp, apos, gt, lt, nbsp (as a plain space) and quot; other names stay as written.
 * A numeric reference beyond the last Unicode code point fails with a RangeError.
 */
export function decodeXmlEntities(text: string): string {
  return text.replace(/&(?:#x([0-9a-fA-F]+)|#([0-9]+)|(amp|apos|gt|lt|nbsp|quot));/g, (_match, hex, dec, name) => {
    if (hex !== undefined) return String.fromCodePoint(parseInt(hex, 16));
    if (dec !== undefined) return String.fromCodePoint(parseInt(dec, 10));
    return namedEntities[name as string];
  });
}

/** The passes of `docxXmlToText`, in order; each works on the whole text. */
const docxSteps: readonly ((text: string) => string)[] = [
  // Markup that stands for white space. A cell's last paragraph ends with the cell: the cell's tab
  // alone separates it from the next cell.
  (t) => t.replace(/<\/w:p>\s*<\/w:tc>/g, "</w:tc>"),
  (t) => t.replace(/<w:tab\s*\/>/g, "\t"),
  (t) => t.replace(/<w:br(?:\s[^>]*)?\/>/g, "\n"),
  (t) => t.replace(/<w:cr(?:\s[^>]*)?\/>/g, "\n"),
  (t) => t.replace(/<\/w:p>/g, "\n\n"),
  (t) => t.replace(/<\/w:tr>/g, "\n"),
  (t) => t.replace(/<\/w:tc>/g, "\t"),
  // Text runs. The start-tag pattern also fits longer names beginning with w:t (w:tbl, w:tcPr); the
  // replacement then runs to the next end tag of w:t, and the tags inside go in the next pass.
  (t) => t.replace(/<w:t[^>]*>([\s\S]*?)<\/w:t>/g, (_match, content: string) => decodeXmlEntities(content)),
  (t) => t.replace(/<[^>]*>/g, ""),
  decodeXmlEntities,
  ...cleanExtractedTextSteps,
];

/**
 * Reduces a WordprocessingML part to text: tabs, breaks, paragraph, row and cell ends become white
 * space; the content of text runs is decoded; every remaining tag is removed.
 */
export function docxXmlToText(xml: string): string {
  return docxSteps.reduce((t, step) => step(t), xml);
}

/**
 * The text of a DOCX file: its body, footnotes, endnotes, comments, headers and footers in the
 * archive's directory order, separated by blank lines. Fails when the file is not a readable ZIP.
 */
export async function extractDocxText(file: Blob): Promise<string> {
  const entries = await readZipEntries(await readFileBytes(file));
  const texts: string[] = [];
  for (const [name, data] of entries) {
    if (!isDocxTextPart(name)) continue;
    const text = await runSteps(decodeTextBytes(data), docxSteps);
    if (text) texts.push(text);
  }
  return runSteps(texts.join("\n\n"), cleanExtractedTextSteps);
}
