import { describe, expect, it } from "vitest";
import { normalizePlainText, sanitizeText, stripRtf } from "./plainText";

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

describe("stripRtf", () => {
  it.each([
    ["uno\\par dos", "uno\n dos"],
    ["a\\pard b", "a\n b"],
    ["{\\rtf1\\ansi\\fs24 Hola\\tab mundo}", "Hola\t mundo"],
    ["Espa\\'f1a \\'e9", "España é"],
    ["\\li-720 sangria \\b negrita\\b0  fin", "sangria negrita fin"],
    ["\\\\ \\{ queda\r\n\n\n\nfin", "\\\\ \\ queda\n\nfin"],
  ])("%j", (input, output) => expect(stripRtf(input)).toBe(output));
});

describe("normalizePlainText", () => {
  it("strips RTF by extension and cleans other text", () => {
    expect(normalizePlainText("carta.RTF", "{\\rtf1 Hola\\par\\par\\par\\par mundo}")).toBe("Hola\n\n mundo");
    expect(normalizePlainText("datos.csv", "\u0000a;b\r\n\n\n\n1;2  \n")).toBe("a;b\n\n1;2");
    expect(normalizePlainText("LEEME", "  solo texto  ")).toBe("solo texto");
  });
});
