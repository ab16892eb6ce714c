import { deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { dropBlanksBeforeLineFeeds } from "../../lib/blanks";
import { decodeXmlEntities, docxXmlToText } from "./docx";
import { sanitizeText } from "./plainText";
import { readPdfStrings, scanPdfStreams, scanPdfStrings } from "./pdfScan";
import {
  referenceBlanksBeforeLineFeeds,
  referenceCleanExtractedText,
  referenceDecodeXmlEntities,
  referenceDocxXmlToText,
  referenceReadPdfStrings,
  referenceSanitizeText,
  referenceScanPdfStreams,
} from "./referencePasses";
import { concat } from "./testFiles";
import { decodeWindows1252 } from "./textBytes";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

/** Texts glued from random tokens, the same on every run. */
function randomTexts(tokens: readonly string[], count: number, length: number): string[] {
  let seed = 17;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  return Array.from({ length: count }, () =>
    Array.from({ length: 1 + Math.floor(next() * length) }, () => tokens[Math.floor(next() * tokens.length)]).join(""),
  );
}

const blankTokens = [" ", "\t", "\n", "\r", "a", "é", "\u0001", "\u00a0", "\u200b", "\uD83D", "\uDE00", "\uDBFF", "\uDC00", "\n\n\n"];
const ordinaryText = [
  "",
  "una linea",
  "fila  \t\nsiguiente\n\n\n\nfin   ",
  " \t \n \t\n\t",
  "sin salto al final    ",
  "a \r\n b\t\r\n\r\n\r\n\r\nc",
  ...randomTexts(blankTokens, 300, 40),
];

describe("the linear text passes give what the patterns gave", () => {
  it.each([
    ["blanks before line feeds", dropBlanksBeforeLineFeeds, referenceBlanksBeforeLineFeeds],
    ["cleanExtractedText", cleanExtractedText, referenceCleanExtractedText],
    ["sanitizeText", sanitizeText, referenceSanitizeText],
  ])("%s", (_case, linear, reference) => {
    for (const text of ordinaryText) expect(JSON.stringify(linear(text))).toBe(JSON.stringify(reference(text)));
  });

  it("decodeXmlEntities", () => {
    const tokens = ["&", "#", "x", "X", ";", "1", "41", "f", "F", "g", "amp", "apos", "gt", "lt", "nbsp", "quot", "AMP", "copy", "&#x1F600;", " "];
    for (const text of randomTexts(tokens, 500, 12)) {
      expect(JSON.stringify(decodeXmlEntities(text))).toBe(JSON.stringify(referenceDecodeXmlEntities(text)));
    }
  });

  // Well-formed parts whose text is all inside text elements: there the single pass over the
  // tags gives what the replacement patterns gave.
  const textTokens = ["texto", " ", "\t", "&amp;", "&gt;", "&#x41;", "&#66;", "&amp;lt;", "&copy;", "é", "&lt;b&gt;"];
  const runTokens = [
    ...randomTexts(textTokens, 40, 4).map((text) => `<w:t>${text}</w:t>`),
    ...randomTexts(textTokens, 20, 4).map((text) => `<w:t xml:space="preserve">${text}</w:t>`),
    "<w:t/>", "<w:tab/>", "<w:tab />", "<w:br/>", '<w:br w:type="page"/>', "<w:cr/>", "<w:rPr><w:b/></w:rPr>",
  ];
  const paragraphs = randomTexts(runTokens, 60, 6).map(
    (runs, i) => `<w:p>${i % 3 ? "" : '<w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>'}<w:r>${runs}</w:r></w:p>`,
  );
  const cells = [...paragraphs.slice(0, 20).map((p) => `<w:tc><w:tcPr/>${p}</w:tc>`), "<w:tc><w:p/></w:tc>", "<w:tc><w:p></w:p> </w:tc>"];
  const rows = randomTexts(cells, 20, 4).map((row) => `<w:tr>${row}</w:tr>`);
  const bodyTokens = [...paragraphs, ...randomTexts(rows, 10, 3).map((table) => `<w:tbl><w:tblPr/>${table}</w:tbl>`)];
  it("docxXmlToText on documents without fields", () => {
    const xml = [
      "<w:body><w:p><w:r><w:t>Hola</w:t></w:r></w:p></w:body>",
      '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>',
      "<w:p><w:r><w:t>a &lt;b&gt; c &amp;amp; d</w:t><w:br w:type=\"page\"/><w:t>e</w:t></w:r></w:p>",
      ...randomTexts(bodyTokens, 300, 8).map((body) => `<w:document><w:body>${body}</w:body></w:document>`),
    ];
    for (const text of xml) expect(JSON.stringify(docxXmlToText(text))).toBe(JSON.stringify(referenceDocxXmlToText(text)));
  });

  const pdfTokens = [
    "(", ")", "\\", "(texto legible de una linea larga)", "<", ">", "<<", ">>", "<48656c6c6f>", "<FEFF0041>", "BT", "ET",
    " ", "\n", "\r\n", "stream", "endstream", "\nendstream", "/FlateDecode", "/DCTDecode", "/Decode", "/FlateDecode_",
    "/XFlateDecode", "/Length 5", "Tj", "\u00e9", "\u0085",
    "<-1+f-z0x0Xz1 a\u00a0b>", "<FEFF D83D>", "<FEFF00>", "-", "+", "0x", "z", "0", "f", "A",
  ];
  const pdfTexts = randomTexts(pdfTokens, 400, 40);

  it("readPdfStrings", () => {
    for (const text of pdfTexts) {
      const bytes = latin1(text);
      expect(readPdfStrings(bytes)).toEqual(referenceReadPdfStrings(decodeWindows1252(bytes)));
    }
  });

  it("scanPdfStreams, with inflated streams among them", async () => {
    const line = "BT (Una linea de texto que pasa el filtro de calidad) Tj ET";
    const flate = (dictionary: string) =>
      concat([latin1(`${dictionary}\nstream\r\n`), new Uint8Array(deflateSync(latin1(line))), latin1("\r\nendstream ")]);
    const files = [
      ...pdfTexts.map(latin1),
      ...pdfTexts.slice(0, 100).map((text, i) => concat([latin1(text), flate(i % 2 ? "<< /Filter /FlateDecode >>" : "<< >>"), latin1(text)])),
    ];
    for (const bytes of files) expect(await scanPdfStreams(bytes)).toBe(await referenceScanPdfStreams(bytes, textQualityFilter));
  });
});

describe("hostile input takes one pass", () => {
  const megabyte = 1 << 20;
  const blanks = " ".repeat(megabyte);
  const emptyRow = "<w:tr>" + "<w:tc><w:p/></w:tc>".repeat(5) + "</w:tr>";
  const table = `<w:p><w:r><w:t>Antes</w:t></w:r></w:p><w:tbl>${emptyRow.repeat(megabyte / emptyRow.length)}</w:tbl>`;
  const unclosed = "<w:br <w:cr ".repeat(megabyte / 12);
  const count = megabyte / 64;

  it.each([
    ["blanks for the sanitizer", () => sanitizeText(`a${blanks}b\n`), `a${blanks}b`],
    ["blanks for the cleaner", () => cleanExtractedText(`a${blanks}b`), "a b"],
    ["blanks without a line end", () => dropBlanksBeforeLineFeeds(`a${blanks}b\n${blanks}`), `a${blanks}b\n${blanks}`],
    ["less-than signs in a DOCX", () => docxXmlToText(`<w:t>a${"&lt;".repeat(megabyte / 4)}</w:t>`) === `a${"<".repeat(megabyte / 4)}`, true],
    ["raw less-than signs in a DOCX", () => docxXmlToText(`<w:t>a${"<".repeat(megabyte)}`) === `a${"<".repeat(megabyte)}`, true],
    ["an empty table after the last text run", () => docxXmlToText(table), "Antes"],
    ["breaks that never close", () => docxXmlToText(`<w:t>a</w:t>${unclosed}`), "a"],
    ["text runs that never end", () => docxXmlToText("<w:t>a".repeat(count)), "a".repeat(count)],
    ["field codes that never end", () => docxXmlToText("<w:instrText>a<w:t>b</w:t>".repeat(count)), "b".repeat(count)],
    ["fields that never end", () => docxXmlToText('<w:fldChar w:fldCharType="begin"/><w:t>a</w:t>'.repeat(count)), "a".repeat(count)],
    [
      "a simple field whose quote never ends",
      () => docxXmlToText('<w:fldSimple w:instr="' + "<w:t>a</w:t>".repeat(count)),
      "a".repeat(count - 1),
    ],
    ["deleted runs that never end", () => docxXmlToText("<w:del><w:t>a</w:t>".repeat(count)), "a".repeat(count)],
    ["deleted runs nested deep", () => docxXmlToText("<w:del>".repeat(count) + "<w:t>a</w:t>" + "</w:del>".repeat(count) + "<w:t>b</w:t>"), "b"],
    [
      "alternate contents that never end",
      () => docxXmlToText("<mc:AlternateContent><mc:Choice><w:t>a</w:t></mc:Choice><mc:Fallback><w:t>b</w:t>".repeat(count)),
      // Left open to the end, the branches are all read: a damaged part loses no text.
      "ab".repeat(count),
    ],
    ["ampersands without references", () => decodeXmlEntities("&#1&".repeat(megabyte / 4)).length, megabyte],
    ["a long hexadecimal string", () => readPdfStrings(latin1(`<FEFF${"0041".repeat(megabyte / 4)}>`))[0].length, megabyte / 4],
    ["less-than signs in a PDF", () => scanPdfStrings(latin1("<a".repeat(megabyte / 2))), ""],
  ])("%s", (_case, run, expected) => expect(run()).toEqual(expected));

  it.each([
    ["stream keywords", "streamendstream".repeat(megabyte / 15)],
    ["a dictionary opened once and closed before every stream", "<<" + ">> /FlateDecode stream\nendstream ".repeat(megabyte / 32)],
    ["filter names", "/ADecode".repeat(megabyte / 8) + ">>stream\nendstream"],
  ])("PDF %s", async (_case, text) => {
    expect(await scanPdfStreams(latin1(text))).toBe("");
  });
});
