import { TextBuilder } from "../../lib/textBuilder";
import { decodeWindows1252 } from "./textBytes";

/** Windows and Mac code page numbers, as RTF names them, and the web view's decoder for each. */
const codePageLabels: Record<number, string> = {
  866: "ibm866",
  874: "windows-874",
  932: "shift_jis",
  936: "gbk",
  949: "euc-kr",
  950: "big5",
  1250: "windows-1250",
  1251: "windows-1251",
  1252: "windows-1252",
  1253: "windows-1253",
  1254: "windows-1254",
  1255: "windows-1255",
  1256: "windows-1256",
  1257: "windows-1257",
  1258: "windows-1258",
  10000: "macintosh",
  10007: "x-mac-cyrillic",
  20866: "koi8-r",
  21866: "koi8-u",
  28591: "iso-8859-1",
  28592: "iso-8859-2",
  28595: "iso-8859-5",
  28597: "iso-8859-7",
  28605: "iso-8859-15",
  54936: "gb18030",
  65001: "utf-8",
};

/** The code page of each font character set (\fcharset); ANSI and default mean the document's own. */
const charsetCodePages: Record<number, number> = {
  77: 10000,
  128: 932,
  129: 949,
  134: 936,
  136: 950,
  161: 1253,
  162: 1254,
  163: 1258,
  177: 1255,
  178: 1256,
  186: 1257,
  204: 1251,
  222: 874,
  238: 1250,
};

/** Control words that stand for one character of text. */
const wordCharacters: Record<string, string> = {
  par: "\n",
  sect: "\n",
  page: "\n",
  line: "\n",
  row: "\n",
  nestrow: "\n",
  tab: "\t",
  cell: "\t",
  nestcell: "\t",
  emdash: "\u2014",
  endash: "\u2013",
  emspace: "\u2003",
  enspace: "\u2002",
  qmspace: "\u2005",
  bullet: "\u2022",
  lquote: "\u2018",
  rquote: "\u2019",
  ldblquote: "\u201c",
  rdblquote: "\u201d",
};

/** Control symbols (a backslash and one character) that stand for text. */
const symbolCharacters: Record<string, string> = {
  "\\": "\\",
  "{": "{",
  "}": "}",
  "~": "\u00a0",
  _: "\u2011",
  "\n": "\n",
  "\r": "\n",
  "\t": "\t",
};

/**
 * Destinations whose content is not part of the document's text: tables of fonts, colours, styles,
 * lists and revisions, the document's information, pictures and their alternatives, field
 * instructions, index entries and the like. Every destination marked with \* is left out as well,
 * except those of `starredTextDestinations`.
 */
const skippedDestinations: ReadonlySet<string> = new Set([
  "fonttbl",
  "colortbl",
  "stylesheet",
  "info",
  "pict",
  "nonshppict",
  "listtable",
  "listoverridetable",
  "revtbl",
  "rsidtbl",
  "filetbl",
  "xmlnstbl",
  "pgdsctbl",
  "themedata",
  "colorschememapping",
  "latentstyles",
  "datastore",
  "fldinst",
  "objdata",
  "objclass",
  "xe",
  "tc",
  "tcn",
  "pntxta",
  "pntxtb",
  "nonesttables",
  "ftnsep",
  "ftnsepc",
  "aftnsep",
  "aftnsepc",
  "template",
  "generator",
]);

/**
 * Destinations marked with \* that hold text: notes (pandoc writes its footnotes so), and a
 * drawing shape's instructions, whose text box (\shptxt) is read.
 */
const starredTextDestinations: ReadonlySet<string> = new Set(["footnote", "shpinst", "shptxt"]);

const enum Mode {
  Text,
  FontTable,
  Skipped,
  /** A shape's instructions: only its text box gives text. */
  Shape,
}

/** A drawing shape (\shp), shared by its inner groups. */
interface Shape {
  /** Whether its text box was read; its fallback drawing (\shprslt) then repeats the text. */
  textRead: boolean;
}

/** What a group sets and its inner groups inherit. */
interface GroupState {
  mode: Mode;
  /** How many fallback characters follow each \u character. */
  fallback: number;
  /** The font in use, or -1 for the document's default font. */
  font: number;
  /** Text marked as deleted by a tracked change. */
  deleted: boolean;
  /** The drawing shape the group belongs to, if any. */
  shape: Shape | null;
}

/** A footnote or endnote being read: its text, and the depth of the group that holds it. */
interface Note {
  text: TextOutput;
  endnote: boolean;
  depth: number;
}

/** Groups nested deeper than this share the state of the deepest one kept. */
const deepestGroup = 1 << 16;

const backslash = 0x5c;
const openBrace = 0x7b;
const closeBrace = 0x7d;
const isLetter = (c: number) => (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;
const hexValue = (c: number) =>
  isDigit(c) ? c - 0x30 : c >= 0x61 && c <= 0x66 ? c - 0x57 : c >= 0x41 && c <= 0x46 ? c - 0x37 : -1;

/** True when the bytes start as an RTF document does: "{\rtf". */
export function isRtf(bytes: Uint8Array): boolean {
  return bytes.length >= 5 && String.fromCharCode(...bytes.subarray(0, 5)) === "{\\rtf";
}

interface Decoder {
  decode(bytes: Uint8Array, options?: { stream: boolean }): string;
}

/** Single bytes need no state between calls. */
const windows1252: Decoder = { decode: (bytes) => decodeWindows1252(bytes) };

/** The most bytes of one code page kept before they are decoded. */
const pendingLimit = 1 << 16;

/** Text gathered from single bytes of some code page and from whole characters, in order. */
class TextOutput {
  private readonly text = new TextBuilder();
  private readonly decoders = new Map<number, Decoder>();
  // Grows as bytes come, up to `pendingLimit`: a document may hold many short notes.
  private pending = new Uint8Array(64);
  private length = 0;
  private codePage = 0;

  private decoder(codePage: number): Decoder {
    let decoder = this.decoders.get(codePage);
    if (!decoder) {
      decoder = windows1252;
      const label = codePageLabels[codePage];
      try {
        if (label && label !== "windows-1252") decoder = new TextDecoder(label);
      } catch {
        // A code page this web view cannot decode is read as windows-1252.
      }
      this.decoders.set(codePage, decoder);
    }
    return decoder;
  }

  /** Adds one byte of text in `codePage`; bytes of one code page are decoded together. */
  byte(value: number, codePage: number): void {
    if (codePage !== this.codePage) this.flush();
    this.codePage = codePage;
    if (this.length === this.pending.length && this.length < pendingLimit) {
      const grown = new Uint8Array(this.length * 2);
      grown.set(this.pending);
      this.pending = grown;
    } else if (this.length === this.pending.length) {
      this.text.add(this.decoder(codePage).decode(this.pending, { stream: true }));
      this.length = 0;
    }
    this.pending[this.length++] = value;
  }

  character(text: string): void {
    this.flush();
    this.text.add(text);
  }

  private flush(): void {
    if (this.codePage === 0) return;
    this.text.add(this.decoder(this.codePage).decode(this.pending.subarray(0, this.length)));
    this.length = 0;
    this.codePage = 0;
  }

  toString(): string {
    this.flush();
    return this.text.toString();
  }
}

/**
 * The text of an RTF document, in one pass over its bytes without recursion. Destinations that
 * hold no text are left out (`skippedDestinations`, and every one marked with \*); \'hh is a byte
 * in the code page of the font in use (its \fcharset or \cpg in the font table) or else of the
 * document (\ansicpg, \mac, \pc, \pca; windows-1252 when none is named); \uN is a UTF-16 code unit
 * whose \ucN fallback characters are skipped; paragraph, line, section and page marks and row ends
 * give a line feed, tabs and cell ends a tab, and the named dashes, quotes, spaces and bullet their
 * characters. Text marked as deleted (\deleted) is left out. Footnotes and endnotes (\footnote,
 * with \ftnalt for an endnote) follow the body as the DOCX reader places its notes: the footnotes,
 * then the endnotes, each after a blank line. A drawing shape's text box (\shptxt) starts a line of
 * its own where the shape stands; its fallback drawing (\shprslt) is then left out. Unbalanced braces
 * are taken as they come: a closing brace without a group is ignored, and groups left open end
 * with the file.
 */
export function rtfToText(bytes: Uint8Array): string {
  const body = new TextOutput();
  // Where text goes: the body, or the note being read.
  let out = body;
  let note = null as Note | null;
  const footnotes: string[] = [];
  const endnotes: string[] = [];
  const stack: GroupState[] = [];
  let state: GroupState = { mode: Mode.Text, fallback: 1, font: -1, deleted: false, shape: null };
  // Groups opened beyond the deepest one kept, which share its state.
  let sharedDepth = 0;
  let documentCodePage = 1252;
  let defaultFont = -1;
  const fontCodePages = new Map<number, number>();
  let fontBeingDefined = -1;
  // Fallback characters still to skip after a \u character.
  let skip = 0;

  const codePage = () => fontCodePages.get(state.font >= 0 ? state.font : defaultFont) ?? documentCodePage;
  const writes = () => state.mode === Mode.Text && !state.deleted;
  const emit = (text: string) => {
    if (writes()) out.character(text);
  };
  const endNote = () => {
    if (!note) return;
    const text = note.text.toString().trim();
    if (text) (note.endnote ? endnotes : footnotes).push(text);
    note = null;
    out = body;
  };

  const controlWord = (word: string, parameter: number | null) => {
    const value = parameter ?? 0;
    if (state.mode === Mode.Skipped) return;
    if (state.mode === Mode.FontTable) {
      if (word === "f") fontBeingDefined = value;
      else if (word === "fcharset" && charsetCodePages[value]) fontCodePages.set(fontBeingDefined, charsetCodePages[value]);
      else if (word === "cpg" && codePageLabels[value]) fontCodePages.set(fontBeingDefined, value);
      return;
    }
    if (state.mode === Mode.Shape) {
      if (word === "shptxt") {
        state.mode = Mode.Text;
        if (state.shape) state.shape.textRead = true;
        emit("\n");
      }
      return;
    }
    if (word === "fonttbl") {
      state.mode = Mode.FontTable;
    } else if (word === "footnote") {
      if (!note) {
        note = { text: new TextOutput(), endnote: false, depth: stack.length };
        out = note.text;
      }
    } else if (word === "ftnalt") {
      if (note) note.endnote = true;
    } else if (word === "shp") {
      state.shape = { textRead: false };
    } else if (word === "shpinst") {
      state.mode = Mode.Shape;
    } else if (word === "shprslt" && state.shape?.textRead) {
      state.mode = Mode.Skipped;
    } else if (skippedDestinations.has(word)) {
      state.mode = Mode.Skipped;
    } else if (word === "u") {
      emit(String.fromCharCode(value < 0 ? value + 0x10000 : value & 0xffff));
      skip = state.fallback;
    } else if (word === "uc") {
      state.fallback = Math.max(0, value);
    } else if (Object.hasOwn(wordCharacters, word)) {
      emit(wordCharacters[word]);
    } else if (word === "f") {
      state.font = value;
    } else if (word === "plain") {
      state.font = -1;
      state.deleted = false;
    } else if (word === "deleted") {
      state.deleted = parameter !== 0;
    } else if (word === "ansicpg" && codePageLabels[value]) {
      documentCodePage = value;
    } else if (word === "mac") {
      documentCodePage = 10000;
    } else if (word === "deff") {
      defaultFont = value;
    }
  };

  let i = 0;
  while (i < bytes.length) {
    const c = bytes[i];
    if (c === openBrace || c === closeBrace) {
      // A fallback never reaches past its group.
      skip = 0;
      if (c === openBrace) {
        if (stack.length < deepestGroup) {
          stack.push(state);
          state = { ...state };
        } else {
          sharedDepth++;
        }
      } else if (sharedDepth > 0) {
        sharedDepth--;
      } else if (stack.length > 0) {
        state = stack.pop() as GroupState;
        if (note && stack.length < note.depth) endNote();
      }
      i++;
      continue;
    }
    if (c === 0x0d || c === 0x0a) {
      i++;
      continue;
    }
    const skipping = skip > 0;
    if (skipping) skip--;

    if (c !== backslash) {
      i++;
      if (skipping || !writes()) continue;
      if (c === 0x09) out.character("\t");
      else if (c >= 0x20) out.byte(c, codePage());
      continue;
    }

    const next = i + 1 < bytes.length ? bytes[i + 1] : -1;
    if (isLetter(next)) {
      const name = controlWordName(bytes, i + 1);
      const word = name.word;
      let end = name.end;
      let parameter: number | null = null;
      let digits = end;
      if (bytes[digits] === 0x2d && isDigit(bytes[digits + 1])) digits++;
      if (isDigit(bytes[digits])) {
        let value = 0;
        while (digits < bytes.length && isDigit(bytes[digits])) {
          if (value < 1e9) value = value * 10 + bytes[digits] - 0x30;
          digits++;
        }
        parameter = bytes[end] === 0x2d ? -value : value;
        end = digits;
      }
      if (bytes[end] === 0x20) end++;
      i = end;
      if (word === "bin") {
        // Binary data: its bytes are no RTF and are passed over whole.
        i = Math.min(bytes.length, i + Math.max(0, parameter ?? 0));
        continue;
      }
      if (!skipping) controlWord(word, parameter);
      continue;
    }
    if (next === 0x27) {
      const high = hexValue(bytes[i + 2]);
      const low = hexValue(bytes[i + 3]);
      if (high < 0 || low < 0) {
        i += 2;
        continue;
      }
      i += 4;
      if (!skipping && writes()) out.byte(high * 16 + low, codePage());
      continue;
    }
    i = Math.min(bytes.length, i + 2);
    if (skipping) continue;
    if (next === 0x2a) {
      if (!starredTextDestinations.has(controlWordAt(bytes, i))) state.mode = Mode.Skipped;
    } else if (next >= 0) {
      const symbol = String.fromCharCode(next);
      if (Object.hasOwn(symbolCharacters, symbol)) emit(symbolCharacters[symbol]);
    }
  }
  endNote();
  const notes = [...footnotes, ...endnotes];
  const text = body.toString();
  if (notes.length === 0) return text;
  let end = text.length;
  while (end > 0 && text[end - 1] === "\n") end--;
  return [text.slice(0, end), ...notes].join("\n\n");
}

/**
 * The control word whose letters begin at `from`: its name (the first 32 letters of a longer one)
 * and where its letters end.
 */
function controlWordName(bytes: Uint8Array, from: number): { word: string; end: number } {
  let end = from;
  while (end < bytes.length && isLetter(bytes[end])) end++;
  return { word: String.fromCharCode(...bytes.subarray(from, Math.min(end, from + 32))), end };
}

/** The name of the control word that starts at `at`, or the empty text. */
function controlWordAt(bytes: Uint8Array, at: number): string {
  return bytes[at] === backslash && isLetter(bytes[at + 1]) ? controlWordName(bytes, at + 1).word : "";
}
