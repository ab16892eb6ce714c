import { describe, expect, it } from "vitest";
import { rtfToText } from "./rtf";

/** The bytes of an RTF text written with ASCII characters only (as RTF writers do). */
const ascii = (text: string) => new TextEncoder().encode(text);
const read = (rtf: string) => rtfToText(ascii(rtf));

const header =
  "{\\rtf1\\ansi\\deff0\\adeflang1025{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\fswiss Arial;}}" +
  "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0\\snext0 Normal;}{\\s1 Heading 1;}}" +
  "{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}" +
  "{\\info{\\title Informe}{\\author Ana}{\\creatim\\yr2024\\mo3}}{\\*\\rsidtbl \\rsid123}";

describe("rtfToText", () => {
  it.each([
    ["tables of the header give no text", `${header}\\pard\\plain Hola\\par}`, "Hola\n"],
    ["a control word's space delimiter is consumed", "{\\rtf1 uno\\par dos\\li-720 tres}", "uno\ndostres"],
    ["a numeric parameter and its space go whole", "{\\rtf1 a\\fs24 b\\b0  c}", "ab c"],
    ["\\pard alone breaks nothing", "{\\rtf1 a\\pard b}", "ab"],
    ["line ends in the file are no text", "{\\rtf1 una\r\nlinea\\line otra}", "unalinea\notra"],
    ["escaped characters", "{\\rtf1 \\\\ \\{ \\} a\\~b\\_c\\-d}", "\\ { } a\u00a0b\u2011cd"],
    ["named characters", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", "—–•‘’“”"],
    ["\\'hh in windows-1252 by default", "{\\rtf1 4,85 \\'80 \\'96 \\'97 \\'95 Espa\\'f1a}", "4,85 € – — • España"],
    ["\\'hh in the document's code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "Привет"],
    ["\\'hh in the font's character set", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Arial Greek;}}a {\\f1 \\'e1\\'e2} b}", "a αβ b"],
    ["\\'hh pairs in a double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}", "日本"],
    ["\\u with its one fallback character", "{\\rtf1 \\u8722\\'2d1.138,82 y \\u8364?}", "−1.138,82 y €"],
    ["\\uc sets the fallback length, per group", "{\\rtf1\\uc2 \\u26085\\'93\\'fa{\\uc0 \\u26412}\\u8364 ab}", "日本€"],
    ["a fallback ends with its group", "{\\rtf1 {\\uc3 \\u8364}x}", "€x"],
    ["negative \\u values and surrogate pairs", "{\\rtf1 \\u-3913?\\u-10179?\\u-8704?}", "\uf0b7😀"],
    ["tables as rows of tab-separated cells", "{\\rtf1 \\trowd\\cellx1000\\cellx2000 \\intbl a\\cell b\\cell\\row \\intbl c\\cell d\\cell\\row}", "a\tb\t\nc\td\t\n"],
    ["fields give their result", "{\\rtf1 Ver {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt sitio}} ya}", "Ver sitio ya"],
    ["pictures and starred destinations", "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 89504e47}}{\\pict 0a0b}{\\*\\foo bar}b}", "ab"],
    ["headers and footers stay", "{\\rtf1 {\\header Encabezado\\par}Cuerpo}", "Encabezado\nCuerpo"],
    ["deleted text goes, inserted text stays", "{\\rtf1 doce {\\deleted trece }{\\revised catorce}}", "doce catorce"],
    ["binary data is passed over", "{\\rtf1 a{\\*\\objdata \\bin5 }}{x}}b}", "ab"],
  ])("%s", (_case, rtf, text) => expect(read(rtf)).toBe(text));

  const shape = (text: string, fallback: string) =>
    `{\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn wzName}{\\sv Cuadro 1}}` +
    `${text}}{\\shprslt ${fallback}}}`;
  it.each([
    [
      "pandoc's footnotes follow the body, each after a blank line",
      "{\\rtf1 Uno.{\\super\\chftn}{\\*\\footnote\\chftn\\~\\plain\\pard {\\pard Nota uno.\\par}} Dos.{\\super\\chftn}" +
        "{\\*\\footnote\\chftn\\~\\plain\\pard {\\pard Nota dos.\\par}}\\par Tres.\\par}",
      "Uno. Dos.\nTres.\n\nNota uno.\n\nNota dos.",
    ],
    [
      "Word's and AbiWord's unstarred notes; endnotes after the footnotes",
      "{\\rtf1 A{\\footnote\\ftnalt \\pard\\plain{\\chftn} Final.} B{\\footnote \\pard\\plain{\\chftn} Pie.} C\\par}",
      "A B C\n\nPie.\n\nFinal.",
    ],
    ["a note inside a note stays in it", "{\\rtf1 a{\\footnote x{\\footnote y}z}b}", "ab\n\nxyz"],
    ["a note left open ends with the file", "{\\rtf1 a{\\footnote nota", "a\n\nnota"],
    ["an empty or deleted note gives nothing", "{\\rtf1 a{\\footnote \\chftn}{\\deleted{\\footnote borrada}}b}", "ab"],
    [
      "a shape's text box on a line of its own, without its fallback copy",
      `{\\rtf1 Antes ${shape("{\\shptxt \\pard Texto del cuadro\\par}", "{\\*\\do\\dobxcolumn{\\dptxbx Texto del cuadro\\par}}Texto del cuadro")} despues}`,
      "Antes \nTexto del cuadro\n despues",
    ],
    ["a starred text box", `{\\rtf1 a${shape("{\\*\\shptxt caja}", "")}b}`, "a\ncajab"],
    ["a shape without a text box keeps its fallback", `{\\rtf1 a${shape("", "{\\pict 0a}WordArt")}b}`, "aWordArtb"],
    ["other starred destinations stay skipped", "{\\rtf1 a{\\*\\annotation nota}{\\*\\bkmkstart x}{\\*\\shpinst{\\sp{\\sv v}}}b}", "ab"],
  ])("%s", (_case, rtf, text) => expect(read(rtf)).toBe(text));

  it("reads raw bytes above 0x7F in the document's code page", () => {
    expect(rtfToText(Uint8Array.from([...ascii("{\\rtf1\\ansi\\ansicpg1252 Jam"), 0xf3, 0x6e, 0x20, 0x80, 0x7d]))).toBe("Jamón €");
  });
});

describe("rtfToText on hostile input", () => {
  const many = 100_000;
  it.each([
    ["10,000 nested groups", "{\\rtf1 " + "{\\b ".repeat(10_000) + "hondo" + "}".repeat(10_000) + " fin}", "hondo fin"],
    ["groups nested far beyond any document", "{\\rtf1 " + "{".repeat(many) + "x" + "}".repeat(many) + "y}", "xy"],
    ["groups that never close", "{\\rtf1 " + "{a".repeat(many), "a".repeat(many)],
    ["closing braces without groups", "{\\rtf1 a}" + "}b".repeat(many), "a" + "b".repeat(many)],
    ["unknown destinations", "{\\rtf1 " + "{\\*\\desconocido texto}{\\otro c}".repeat(many), "c".repeat(many)],
    ["a skipped destination that never closes", "{\\rtf1 a{\\fonttbl " + "{\\f1 Arial;}".repeat(many), "a"],
    ["control words without end", "{\\rtf1 \\" + "a".repeat(many * 10), ""],
    ["digits without end", "{\\rtf1 \\fs" + "9".repeat(many * 10) + " a}", "a"],
    ["a huge binary length", "{\\rtf1 a\\bin99999999999 b}", "a"],
    ["escapes cut by the end of the file", "{\\rtf1 a\\'8", "a8"],
    ["double-byte text longer than the byte buffer", "{\\rtf1\\ansi\\ansicpg932 " + "\\'93\\'fa".repeat(40_000) + "}", "日".repeat(40_000)],
    ["many notes", "{\\rtf1 a" + "{\\*\\footnote n}".repeat(many) + "}", ["a", ...Array<string>(many).fill("n")].join("\n\n")],
    ["notes nested deep", "{\\rtf1 a" + "{\\footnote n".repeat(many) + "}".repeat(many) + "b}", "ab\n\n" + "n".repeat(many)],
    ["shapes nested deep", "{\\rtf1 " + "{\\shp{\\*\\shpinst{\\shptxt t".repeat(10_000) + "}}}".repeat(10_000) + "}", "\nt".repeat(10_000)],
  ])("%s", (_case, rtf, text) => expect(read(rtf)).toBe(text));
});
