import { describe, expect, it } from "vitest";
import { normalizePlainText } from "./extraction";
import { sanitizeText } from "./plainText";

describe("sanitizeText", () => {
  it.each([
    ["a\u0000b\u0007c\rd\u007fe\tf", "abcde\tf"],
    ["lone \uD800 and \uDC00 halves, pair \uD83D\uDE00 kept", "lone  and  halves, pair \u{1F600} kept"],
    ["\uD83D\u0001\uDE00", ""],
    ["\uDE00\uD83D\uD83D\uDE00\uDE00x\uD83D", "\u{1F600}x"],
    ["fila  \t\nsiguiente\n\n\n\nfin", "fila\nsiguiente\n\nfin"],
    ["  \n borde \n  ", "borde"],
  ])("%j", (input, output) => expect(sanitizeText(input)).toBe(output));
});

describe("normalizePlainText", () => {
  const bytes = (...values: number[]) => Uint8Array.from(values);
  const utf8 = (text: string) => new TextEncoder().encode(text);
  const utf16 = (text: string, littleEndian: boolean) => {
    const out = new Uint8Array(2 * text.length);
    for (let i = 0; i < text.length; i++) new DataView(out.buffer).setUint16(2 * i, text.charCodeAt(i), littleEndian);
    return out;
  };
  it.each([
    ["UTF-8", "notas.txt", utf8("Jamón ibérico;4,85 €"), "Jamón ibérico;4,85 €"],
    ["UTF-8 with its mark", "notas.txt", bytes(0xef, 0xbb, 0xbf, ...utf8("Almacén")), "Almacén"],
    ["windows-1252 from a spreadsheet", "datos.csv", bytes(...utf8("Jam"), 0xf3, ...utf8("n;"), 0x80, ...utf8("\r\nAlmac"), 0xe9, 0x6e), "Jamón;€\nAlmacén"],
    ["UTF-16 little-endian", "notas.txt", bytes(0xff, 0xfe, ...utf16("Año −1,5 😀", true)), "Año −1,5 😀"],
    ["UTF-16 big-endian", "notas.txt", bytes(0xfe, 0xff, ...utf16("Año −1,5", false)), "Año −1,5"],
    ["NULs, carriage returns, blank lines", "datos.csv", utf8("\u0000a;b\r\n\n\n\n1;2  \n"), "a;b\n\n1;2"],
    ["a name without an extension", "LEEME", utf8("  solo texto  "), "solo texto"],
    ["an RTF document", "carta.RTF", utf8("{\\rtf1 Hola\\par\\par\\par\\par mundo}"), "Hola\n\nmundo"],
    ["a file named .rtf that is not RTF", "nota.rtf", utf8("linea uno\r\nlinea {dos}"), "linea uno\nlinea {dos}"],
  ])("%s", (_case, name, input, output) => expect(normalizePlainText(name, input)).toBe(output));
});
