import { describe, expect, it } from "vitest";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

describe("cleanExtractedText", () => {
  it.each([
    ["a\u0001b\u0085c\u007fd", "a b c d"],
    ["ze\u200Bro\uFEFF wi\u200Cd\u200Dth", "zero width"],
    ["uno \t\r\n\n\n\n dos", "uno\n\n dos"],
    ["a  \t b\tc", "a b\tc"],
    ["  \n borde \n  ", "borde"],
  ])("%j", (input, output) => expect(cleanExtractedText(input)).toBe(output));
});

describe("textQualityFilter", () => {
  const prose = "Informe anual de ventas del año 2024 con resultados por región. ".repeat(4).trim();
  it.each([
    ["23 characters on one line", "abcdefghijk lmnopqrstuv", ""],
    ["24 characters, 12 alphanumerics", "abcdef ghijkl .,;:!?¿¡()", "abcdef ghijkl .,;:!?¿¡()"],
    ["fewer than 12 alphanumerics", "a1 b2 c3 d4 e5\n!!! ??? ...", ""],
    ["two short lines pass", "Hola mundo\nsegunda fila", "Hola mundo\nsegunda fila"],
    ["odd characters above 8 %", "Texto normal con ruido ~~~~ ^^^^ ``` legible", ""],
    ["long text with almost no white space", "x".repeat(177) + " abc", ""],
    ["long prose", prose, prose],
    ["blank after cleaning", " \u0000 \n ", ""],
  ])("%s", (_case, input, output) => expect(textQualityFilter(input)).toBe(output));
});
