import { describe, expect, it } from "vitest";
import { composeLooseAccents } from "./looseAccents";

describe("composeLooseAccents", () => {
  it.each([
    ["accent before its letter (pdfLaTeX OT1)", "C´alculo del n´umero, ma˜nana, ping¨uino, Plzeˇn, ´Ecole", "Cálculo del número, mañana, pingüino, Plzeň, École"],
    ["dotless i under an accent", "Ingenier´ıa Qu´ımica, na¨ıve, ˆıle", "Ingeniería Química, naïve, île"],
    ["cedilla before or after its letter", "fran¸cais, C¸a va", "français, Ça va"],
    ["grave accent", "`a la fin", "à la fin"],
    ["combining mark ahead of its letter", "\u0301a y \u0303n", "á y ñ"],
    ["combining mark in its place stays", "cafe\u0301 nin\u0303o", "cafe\u0301 nin\u0303o"],
    ["no precomposed letter: unchanged", "q´q ´ 3 ¨ solo", "q´q ´ 3 ¨ solo"],
    ["apostrophes of English contractions", "it´s, don´t, I´m, we´ll, you´re, I´ve, he´d", "it´s, don´t, I´m, we´ll, you´re, I´ve, he´d"],
    ["code between graves", "run `echo` or `ls`\n`a", "run `echo` or `ls`\nà"],
    ["text without diacritics", "Hola, mundo", "Hola, mundo"],
  ])("%s", (_case, input, output) => expect(composeLooseAccents(input)).toBe(output));
});
