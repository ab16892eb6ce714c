import { describe, expect, it } from "vitest";
import { attachmentKind, attachmentUnsupportedReason, fileExtension, mergePickedFiles, pickedFilesStatus } from "./kinds";
import { fileOf } from "./testFiles";

describe("file kinds", () => {
  it.each([
    // name, extension, kind, reason
    ["Informe.PDF", "pdf", "document", null],
    ["foto.JPG", "jpg", "image", null],
    ["dibujo.svg", "svg", "image", null],
    ["LEEME", "", "document", null],
    ["notas.tar.md", "md", "document", null],
    ["raro.", "", "document", null],
    ["guion.mp-3", "", "document", null],
    ["cuentas.xlsx", "xlsx", "document", "El formato .xlsx aun no es compatible como documento."],
    ["viejo.doc", "doc", "document", "El formato .doc aun no tiene extractor local en la app."],
    ["escaneo.tiff", "tiff", "document", "El formato .tiff aun no es compatible como documento."],
  ])("%s", (name, ext, kind, reason) => {
    expect(fileExtension(name)).toBe(ext);
    expect(attachmentKind(name)).toBe(kind);
    expect(attachmentUnsupportedReason(name, attachmentKind(name))).toBe(reason);
  });
});

describe("picking files", () => {
  const a = fileOf("Notas.txt", "uno");
  it("keeps one attachment per duplicate key and counts every pick in the status", () => {
    const first = mergePickedFiles([], [a], 1000);
    expect(pickedFilesStatus([a])).toBe("Adjunto listo para enviarse al modelo.");
    expect(first).toEqual([
      { id: "1000-0-notas.txt-3-1700000000000", name: "Notas.txt", file: a, type: "document", unsupportedReason: null },
    ]);

    const again = fileOf("NOTAS.TXT", "dos");
    const other = fileOf("Notas.txt", "uno", "", 5);
    const picked = [again, other, fileOf("notas.txt", "uno")];
    const second = mergePickedFiles(first, picked, 2000);
    expect(second.map((x) => x.id)).toEqual(["1000-0-notas.txt-3-1700000000000", "2000-1-notas.txt-3-5"]);
    expect(second[1].file).toBe(other);
    expect(pickedFilesStatus(picked)).toBe("3 adjuntos listos para enviarse al modelo.");
  });

  it("names every picked file without a local reader", () => {
    const picked = [fileOf("a.doc", "x"), fileOf("b.png", "x", "image/png"), fileOf("c.xlsx", "x"), fileOf("a.doc", "x")];
    expect(mergePickedFiles([], picked).map((x) => [x.name, x.type])).toEqual([
      ["a.doc", "document"],
      ["b.png", "image"],
      ["c.xlsx", "document"],
    ]);
    expect(pickedFilesStatus(picked)).toBe(
      "Adjuntos agregados. Ya funcionan imagenes, PDF, DOCX y documentos de texto; aun falta extractor local para: a.doc, c.xlsx, a.doc.",
    );
  });
});
