import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { extractDocumentText } from "../extraction";
import { extractPdfText, ProtectedPdfError } from "../pdf";
import { nodePdfLibrary } from "../testFiles";

// Documents written by real producers (LibreOffice, pdfTeX, XeLaTeX, LuaLaTeX, upLaTeX, dvips, groff,
// Ghostscript, ReportLab, WeasyPrint, wkhtmltopdf, pandoc, npm docx, html-to-docx, AbiWord, pango and
// cairo, qpdf, pdfkit) from the sources beside them, with the text that poppler's pdftotext or
// pandoc's plain-text writer reads from each (or the UTF-8 source, where pdftotext misreads a
// document); generate.sh made both once. A document without a reference has no readable text at
// all (fonts without a Unicode map, or a password it was not given): it must give the empty text,
// never noise.
const folder = `${dirname(fileURLToPath(import.meta.url))}/`;
const documents = readdirSync(folder).filter(
  (name) => /\.(pdf|docx|rtf|csv|txt)$/.test(name) && !/\.(pdf|docx|rtf|csv|txt)\.txt$/.test(name),
);
const hasReference = (name: string) => existsSync(`${folder}${name}.txt`);
const scored = documents.filter(hasReference);
const unreadable = documents.filter((name) => !hasReference(name));


/**
 * The words of a text: after NFKC normalisation (so that a ligature glyph reads as its letters),
 * every Han, hiragana or katakana character on its own (those scripts do not separate words), and
 * every maximal run of other letters, combining marks and digits, case kept. Punctuation, table
 * rules and hyphens separate words and are not words themselves, so "F-27" is the two words "F"
 * and "27".
 */
function wordsOf(text: string): string[] {
  return text.normalize("NFKC").match(/[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}ー]|(?:(?![\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}ー])[\p{L}\p{M}\p{N}])+/gu) ?? [];
}

/** PDF drawing commands read as text: text operators, and strings with kerning numbers between them. */
const operatorSoup = /(?:^|[\s\])])(?:BT|ET|Tf|Td|TD|Tm|TJ|Tj|T\*)(?=[\s[(<]|$)|\)\s*-?\d+(?:\.\d+)?\s*\(/;

/**
 * Word recall of an extracted text against a reference: the share of the reference's words found
 * in the extracted text, both taken as multisets (a word that the reference holds three times
 * counts three times, and is found only as often as the extraction holds it). Order and line
 * breaks do not count, so two columns read in another order lose nothing; a glued pair
 * ("horariodetarde") is a word the reference lacks and loses both of its words. Precision, the
 * same count over the extracted words, and the extra words show what the reference does not hold
 * (pandoc leaves out a DOCX's headers and footers, for one).
 */
function wordRecall(
  reference: string,
  extracted: string,
): { recall: number; precision: number; missed: string[]; extra: string[] } {
  const expected = wordsOf(reference);
  const got = wordsOf(extracted);
  const available = new Map<string, number>();
  for (const word of got) available.set(word, (available.get(word) ?? 0) + 1);
  const missed: string[] = [];
  for (const word of expected) {
    const left = available.get(word) ?? 0;
    if (left > 0) available.set(word, left - 1);
    else missed.push(word);
  }
  const found = expected.length - missed.length;
  const extra: string[] = [];
  for (const word of got) {
    const left = available.get(word) ?? 0;
    if (left > 0) {
      extra.push(word);
      available.set(word, left - 1);
    }
  }
  return {
    recall: expected.length ? found / expected.length : 1,
    precision: got.length ? found / got.length : 1,
    missed,
    extra,
  };
}

async function extract(name: string): Promise<string> {
  const file = new Blob([readFileSync(folder + name)]);
  if (!name.endsWith(".pdf")) return extractDocumentText({ name, file });
  return extractPdfText(file, nodePdfLibrary).catch((failure: unknown) => {
    if (failure instanceof ProtectedPdfError) return "";
    throw failure;
  });
}

describe("word recall against pdftotext and pandoc", () => {
  const scores = new Map<string, ReturnType<typeof wordRecall>>();
  const texts = new Map<string, string>();
  const recalls = (kind: string) => scored.filter((name) => name.endsWith(kind)).map((name) => scores.get(name)!.recall);
  const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;

  beforeAll(async () => {
    for (const name of documents) texts.set(name, await extract(name));
    for (const name of scored) scores.set(name, wordRecall(readFileSync(`${folder}${name}.txt`, "utf8"), texts.get(name)!));
    const lines = scored.map((name) => {
      const { recall, precision, missed, extra } = scores.get(name)!;
      const words = (label: string, list: string[]) => (list.length ? `\n    ${label}: ${list.slice(0, 16).join(" ")}` : "");
      return `${name.padEnd(28)} recall ${recall.toFixed(3)}  precision ${precision.toFixed(3)}${words("missed", missed)}${words("extra", extra)}`;
    });
    lines.push(`PDF mean recall ${mean(recalls(".pdf")).toFixed(3)}, DOCX mean recall ${mean(recalls(".docx")).toFixed(3)}`);
    console.log(lines.join("\n"));
  }, 120_000);

  it.each(scored)("%s: recall at least 0.97, precision at least 0.95", (name) => {
    expect(scores.get(name)!.recall).toBeGreaterThanOrEqual(0.97);
    expect(scores.get(name)!.precision).toBeGreaterThanOrEqual(0.95);
  });

  it.each(documents)("%s: no replacement characters and no PDF operators", (name) => {
    expect(texts.get(name)).not.toContain("\uFFFD");
    expect(texts.get(name)).not.toMatch(operatorSoup);
  });

  it("a document in seven scripts keeps every one of them", () => {
    const text = texts.get("escrituras-libreoffice.pdf")!;
    for (const script of ["Latin", "Arabic", "Hebrew", "Han", "Hiragana", "Greek", "Cyrillic"]) {
      expect(text).toMatch(new RegExp(`\\p{sc=${script}}{4}`, "u"));
    }
  });

  it.each(unreadable)("%s: no text at all, rather than noise", (name) => {
    expect(texts.get(name)).toBe("");
  });

  it("mean recall: PDF at least 0.97, DOCX at least 0.99", () => {
    expect(recalls(".pdf").length).toBeGreaterThanOrEqual(11);
    expect(recalls(".docx").length).toBeGreaterThanOrEqual(2);
    expect(mean(recalls(".pdf"))).toBeGreaterThanOrEqual(0.97);
    expect(mean(recalls(".docx"))).toBeGreaterThanOrEqual(0.99);
  });
});
