import { describe, expect, it } from "vitest";
import { joinPdfTextItems, type PdfTextItem } from "./pdfTextItems";

/** An item as the PDF library gives it; without a height, only the width rule judges gaps. */
const item = (str: string, x: number, y: number, width = 8, hasEOL = false, height?: number): PdfTextItem => ({
  str,
  transform: [height ?? 1, 0, 0, height ?? 1, x, y],
  width,
  height,
  hasEOL,
});
/** A 9-unit font, and the library's own space item: a blank at the end of the previous run. */
const run = (str: string, x: number, width: number, hasEOL = false, y = 500) => item(str, x, y, width, hasEOL, 9);
const space = (x: number, width: number, y = 500) => ({ ...item(" ", x, y, width), height: 0 });

describe("joinPdfTextItems", () => {
  it.each([
    ["y differs by 4: same line", [item("a", 0, 100), item("b", 8, 104)], "ab"],
    ["y differs by 5: new line", [item("a", 0, 100), item("b", 8, 105)], "a\nb"],
    ["gap of 3 after a narrow item: no space", [item("a", 0, 100), item("b", 11, 100)], "ab"],
    ["gap of 4 after a narrow item: a space", [item("a", 0, 100), item("b", 12, 100)], "a b"],
    ["wide item raises the threshold", [item("a", 0, 100), item("b", 12, 100, 20)], "ab"],
    ["items without position or text: the mark breaks before", [{ str: "a" }, { str: 7 }, { str: "b", hasEOL: true }, {}], "a\nb"],
  ])("%s", (_case, items, text) => expect(joinPdfTextItems(items)).toBe(text));

  // Words that were glued: each case is the shape of the items that a real producer's file gives.
  it.each([
    [
      "bold run between space items (a CHOICE to)",
      [run("a", 0, 5), space(5, 2), run("CHOICE", 7, 40), space(47, 2), run("to", 49, 9)],
      "a CHOICE to",
    ],
    [
      "blank at the end of a run before a font change",
      [run("horario de tarde, ", 0, 70), run("la incorporación", 70, 60)],
      "horario de tarde, la incorporación",
    ],
    [
      "table cells on one baseline",
      [run("Partida", 0, 30), space(30, 60), run("Unidades", 90, 35), space(125, 20), run("Coste", 145, 22)],
      "Partida Unidades Coste",
    ],
    [
      "cells with no space item, a gap wider than 0.15 em",
      [run("F1", 0, 9), run("F2", 11, 9), run("F3", 22, 9), run("Esc", 40, 15)],
      "F1 F2 F3 Esc",
    ],
    ["a font change inside a word, no gap", [run("Pala", 0, 18), run("bra", 18.5, 13)], "Palabra"],
    [
      "running head and page number",
      [run("Informe anual", 0, 60), space(60, 200), run("Página 3", 260, 35, true), run("Texto", 0, 25, false, 480)],
      "Informe anual Página 3\nTexto",
    ],
    [
      "a justified line split at every word",
      [run("El presente", 0, 43), space(43, 5.5), run("informe resume los", 48.5, 75), space(123.5, 5.5), run("cambios", 129, 30, true)],
      "El presente informe resume los cambios",
    ],
    [
      "the mark ends the line after its item, even on the same baseline",
      [run("Pala", 0, 18), run("bra", 18, 13, true), run("nueva", 31, 25)],
      "Palabra\nnueva",
    ],
    ["an empty marked item ends the line", [run("uno", 0, 15), { ...run("", 0, 0, true), height: 0 }, run("dos", 0, 15)], "uno\ndos"],
    ["blanks and NULs carried by items are one space", [item("a \u0000 ", 0, 100), item("  ", 8, 100), item("b", 8, 100)], "a b"],
  ])("%s", (_case, items, text) => expect(joinPdfTextItems(items)).toBe(text));

  const lines = (...texts: string[]) => texts.map((text, n) => run(text, 0, 150, true, 500 - 10 * n));
  it.each([
    ["a hyphenated word joins the next line", lines("acordados para el perso-", "nal municipal"), "acordados para el personal municipal"],
    ["across several lines", lines("la co-", "misión pa-", "ritaria"), "la comisión paritaria"],
    ["a soft hyphen joins too", lines("funcio\u00AD", "nan bien"), "funcionan bien"],
    ["a capital after the hyphen stays", lines("por es-", "Ayuntamiento"), "por es-\nAyuntamiento"],
    ["digits stay", lines("EXP-2024-", "00173"), "EXP-2024-\n00173"],
    ["a dash after a blank stays", lines("uno -", "dos"), "uno -\ndos"],
    ["the hyphen character U+2010 stays, as pdftotext keeps it", lines("funcio\u2010", "nan"), "funcio\u2010\nnan"],
    ["a letter outside the basic plane before the hyphen", lines("\u{1D49C}-", "b"), "\u{1D49C}b"],
    ["soft hyphens inside a line print nothing", lines("con\u00ADfi\u00ADden\u00AD", "cialidad y re\u00ADcla\u00ADma"), "confidencialidad y reclama"],
    ["a soft hyphen before a capital prints as a hyphen", lines("Garmisch\u00AD", "Partenkirchen"), "Garmisch-\nPartenkirchen"],
    [
      "the soft hyphen in an item of its own, as cairo draws it",
      [run("las respuestas pro", 0, 80), run("\u00AD", 80.4, 4), { ...run("", 0, 0, true), height: 0 }, run("porciona", 0, 40, false, 490)],
      "las respuestas proporciona",
    ],
  ])("%s", (_case, items, text) => expect(joinPdfTextItems(items)).toBe(text));

  it("joins a page of 200,000 hyphenated lines without copying the text again for each line", () => {
    const count = 200_000;
    const items = Array.from({ length: count }, (_, n) => run(n === count - 1 ? "ab" : "ab-", 0, 10, true, 500 - n));
    expect(joinPdfTextItems(items)).toBe("ab".repeat(count));
  });
});
