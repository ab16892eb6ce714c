import { TextBuilder } from "../../lib/textBuilder";
import { forwardSearch } from "./forwardSearch";
import { runSteps } from "./pauses";
import { cleanExtractedTextSteps } from "./textQuality";
import { decodeTextBytes, readFileBytes } from "./textBytes";
import { readZipDirectory, readZipEntry, zipTotalOutputCap } from "./zip";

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

const lastCodePoint = 0x10ffff;
const isHexDigit = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

/** The end of the run of characters from `from` that pass `test`. */
function runEnd(text: string, from: number, test: (c: number) => boolean): number {
  let end = from;
  while (end < text.length && test(text.charCodeAt(end))) end++;
  return end;
}

/**
 * Replaces XML character references (hexadecimal "&#x..;" and decimal "&#..;") and the named
 * references amp, apos, gt, lt, nbsp (as a plain space) and quot; other names, and numeric
 * references beyond the last Unicode code point, stay as written. One pass, with nothing built for
 * an ampersand that starts no reference.
 */
export function decodeXmlEntities(text: string): string {
  const out = new TextBuilder();
  let copied = 0;
  for (let at = text.indexOf("&"); at >= 0; at = text.indexOf("&", at + 1)) {
    let replacement: string | null = null;
    let end = -1;
    if (text[at + 1] === "#") {
      const hex = text[at + 2] === "x";
      const digits = hex ? at + 3 : at + 2;
      end = runEnd(text, digits, hex ? isHexDigit : isDigit);
      const code = end > digits && text[end] === ";" ? parseInt(text.slice(digits, end), hex ? 16 : 10) : NaN;
      if (code <= lastCodePoint) replacement = String.fromCodePoint(code);
    } else {
      // The longest name is four letters: a ";" is looked for only that far.
      const ahead = text.slice(at + 1, at + 6);
      const semicolon = ahead.indexOf(";");
      const name = ahead.slice(0, Math.max(0, semicolon));
      if (Object.hasOwn(namedEntities, name)) {
        replacement = namedEntities[name];
        end = at + 1 + semicolon;
      }
    }
    if (replacement === null) continue;
    out.add(text.slice(copied, at));
    out.add(replacement);
    copied = end + 1;
    at = end;
  }
  if (copied === 0) return text;
  out.add(text.slice(copied));
  return out.toString();
}

const isWhiteSpace = (ch: string) => /\s/.test(ch);

/** The end of the start tag that opens at `at` (the ">" outside quoted attribute values), or -1. */
function startTagEnd(xml: string, at: number): number {
  let quote = "";
  for (let i = at + 1; i < xml.length; i++) {
    const ch = xml[i];
    if (quote) {
      if (ch === quote) quote = "";
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if (ch === ">") {
      return i;
    }
  }
  return -1;
}

/** The element name of the tag that opens at `at`: up to white space, "/" or ">". */
function tagName(xml: string, at: number): string {
  let end = at + 1;
  while (end < xml.length && !isWhiteSpace(xml[end]) && xml[end] !== "/" && xml[end] !== ">") end++;
  return xml.slice(at + 1, end);
}

const fieldMark = /\bfldCharType\s*=\s*["'](begin|separate|end)["']/;

/**
 * Leaves out what a field holds besides its shown result: the field codes of w:instrText (and of
 * deleted w:delInstrText), and every text run between a field's begin and separate marks (of
 * w:fldChar), nested fields included; a simple field (w:fldSimple) loses its instruction
 * attribute. When a part leaves a field's code open, only the field codes themselves go, so that a
 * damaged part loses no text.
 */
export function dropFieldCodes(xml: string): string {
  if (!xml.includes("<w:fld") && !xml.includes("nstrText")) return xml;
  return dropFieldCodesPass(xml, true) ?? (dropFieldCodesPass(xml, false) as string);
}

function dropFieldCodesPass(xml: string, followFields: boolean): string | null {
  const nextClose = forwardSearch(xml, ">");
  const endTags = new Map<string, (from: number) => number>();
  const endTag = (name: string, from: number) => {
    let search = endTags.get(name);
    if (!search) endTags.set(name, (search = forwardSearch(xml, `</${name}>`)));
    return search(from);
  };
  // One entry per open field: true while its code runs, false once its result starts.
  const fields: boolean[] = [];
  let inCode = 0;
  const out = new TextBuilder();
  let copied = 0;
  let quotedTags = true;
  for (let at = xml.indexOf("<"); at >= 0; ) {
    const close = nextClose(at + 1);
    if (close < 0) break;
    const name = tagName(xml, at);
    let next = close + 1;
    if (name === "w:fldChar" && followFields) {
      const mark = fieldMark.exec(xml.slice(at, close + 1))?.[1];
      if (mark === "begin") {
        fields.push(true);
        inCode++;
      } else if (mark === "separate" && fields.length > 0 && fields[fields.length - 1]) {
        fields[fields.length - 1] = false;
        inCode--;
      } else if (mark === "end" && fields.length > 0) {
        if (fields.pop()) inCode--;
      }
    } else if (name === "w:instrText" || name === "w:delInstrText" || (name === "w:t" && inCode > 0)) {
      // The element goes whole; a start tag without its end tag goes alone.
      const selfClosing = xml[close - 1] === "/";
      const end = selfClosing ? -1 : endTag(name, close + 1);
      next = end < 0 ? close + 1 : end + name.length + 3;
      out.add(xml.slice(copied, at));
      copied = next;
    } else if (name === "w:fldSimple" && quotedTags) {
      // The instruction may hold a ">" inside its quotes; the result inside the element stays.
      const end = startTagEnd(xml, at);
      if (end < 0) {
        quotedTags = false;
      } else {
        out.add(xml.slice(copied, at));
        out.add(xml[end - 1] === "/" ? "<w:fldSimple/>" : "<w:fldSimple>");
        copied = next = end + 1;
      }
    }
    at = xml.indexOf("<", next);
  }
  if (inCode > 0) return null;
  if (copied === 0) return xml;
  out.add(xml.slice(copied));
  return out.toString();
}

/** The elements whose text is read; every other element's content is markup. */
const textElements: ReadonlySet<string> = new Set(["w:t", "m:t"]);
/** Elements whose content is not part of the accepted document: deleted and moved-away runs. */
const removedElements: ReadonlySet<string> = new Set(["w:del", "w:moveFrom"]);
/** The branches of an alternate-content element; only the first one of each is read. */
const alternateBranches: ReadonlySet<string> = new Set(["mc:Choice", "mc:Fallback"]);
const bareTab = /^<w:tab\s*\/>$/;

/** The label that opens each comment of a comments part. */
export const commentLabel = "Comentario: ";

/**
 * The text of a WordprocessingML part as the accepted document shows it, in one pass over its
 * tags: only the content of text elements (w:t, and m:t of equations) is text, taken as written
 * with its character references decoded once (a "<" typed in the document is text, never a tag);
 * a tab without attributes gives a tab, a break or carriage return a line feed, a paragraph end
 * two line feeds (none when the paragraph is the last of its cell), a row end a line feed and a
 * cell end a tab. The content of deleted and moved-away runs (w:del,
 * w:moveFrom) is left out, and of each alternate content (mc:AlternateContent) only the first
 * branch is read. A text box's content starts on a paragraph of its own; each comment starts with
 * `commentLabel`.
 *
 * When a part leaves a removed element or a branch open to its end, the pass is made again without
 * leaving anything out, so that a damaged part loses no text.
 */
export function readWordText(xml: string): string {
  return readWordTextPass(xml, true) ?? (readWordTextPass(xml, false) as string);
}

function readWordTextPass(xml: string, leaveOut: boolean): string | null {
  const nextClose = forwardSearch(xml, ">");
  const out = new TextBuilder();
  let inText = false;
  let paragraphEnded = false;
  // The element being left out, and how many elements of its name are open inside it.
  let skipping: string | null = null;
  let skippedNesting = 0;
  // Per open alternate content, whether one of its branches was read already.
  const alternates: boolean[] = [];
  // Where the character data after the last tag starts.
  let data = 0;
  for (let at = xml.indexOf("<"); at >= 0; ) {
    const close = nextClose(at + 1);
    if (close < 0) break;
    if (inText && skipping === null && at > data) out.add(decodeXmlEntities(xml.slice(data, at)));
    const start = at;
    data = close + 1;
    at = xml.indexOf("<", data);
    const endTag = xml[start + 1] === "/";
    const name = tagName(xml, endTag ? start + 1 : start);
    const empty = !endTag && xml[close - 1] === "/";

    if (skipping !== null) {
      if (name !== skipping || empty) continue;
      if (!endTag) skippedNesting++;
      else if (skippedNesting > 0) skippedNesting--;
      else skipping = null;
      continue;
    }
    if (paragraphEnded) {
      paragraphEnded = false;
      if (!(endTag && name === "w:tc")) out.add("\n\n");
    }
    if (endTag) {
      if (textElements.has(name)) inText = false;
      else if (name === "w:p") paragraphEnded = true;
      else if (name === "w:tr") out.add("\n");
      else if (name === "w:tc") out.add("\t");
      else if (name === "mc:AlternateContent") alternates.pop();
      continue;
    }
    if (empty) {
      if (name === "w:br" || name === "w:cr") out.add("\n");
      else if (name === "w:tab" && bareTab.test(xml.slice(start, close + 1))) out.add("\t");
      continue;
    }
    if (textElements.has(name)) {
      inText = true;
    } else if (leaveOut && removedElements.has(name)) {
      skipping = name;
    } else if (name === "mc:AlternateContent") {
      alternates.push(false);
    } else if (alternateBranches.has(name) && alternates.length > 0) {
      if (alternates[alternates.length - 1] && leaveOut) skipping = name;
      alternates[alternates.length - 1] = true;
    } else if (name === "w:txbxContent") {
      out.add("\n\n");
    } else if (name === "w:comment") {
      out.add(commentLabel);
    }
  }
  if (skipping !== null) return null;
  if (inText && data < xml.length) out.add(decodeXmlEntities(xml.slice(data)));
  if (paragraphEnded) out.add("\n\n");
  return out.toString();
}

/** The passes of `docxXmlToText`, in order; each works on the whole text, in time linear in its length. */
const docxSteps: readonly ((text: string) => string)[] = [
  dropFieldCodes,
  readWordText,
  ...cleanExtractedTextSteps,
];

/**
 * Reduces a WordprocessingML part to the text of the accepted document: field codes go; only text
 * elements give text (`readWordText`), with tabs, breaks, paragraph, row and cell ends as white
 * space; deleted runs and all but one branch of each alternate content are left out.
 */
export function docxXmlToText(xml: string): string {
  return docxSteps.reduce((t, step) => step(t), xml);
}

/**
 * The text of a DOCX file: its body, footnotes, endnotes, comments, headers and footers in the
 * archive's directory order, separated by blank lines. Only these parts are inflated, one at a
 * time, within the archive's inflate allowance. Fails when the file is not a readable ZIP.
 */
export async function extractDocxText(file: Blob): Promise<string> {
  const entries = readZipDirectory(await readFileBytes(file));
  const allowance = { remaining: zipTotalOutputCap };
  const texts: string[] = [];
  for (const entry of entries) {
    if (!isDocxTextPart(entry.name)) continue;
    const data = await readZipEntry(entry, allowance);
    if (data === null) continue;
    const text = await runSteps(decodeTextBytes(data), docxSteps);
    if (text) texts.push(text);
  }
  return runSteps(texts.join("\n\n"), cleanExtractedTextSteps);
}
