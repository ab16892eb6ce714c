import { describe, expect, it, vi } from "vitest";
import { protectedPdfText } from "./pdf";
import { docxArchive, docxBody, fileOf, pdfDocument } from "./testFiles";
import { mergePickedFiles } from "./kinds";
import {
  attachmentBudget,
  buildTurnContent,
  defaultLead,
  missingProjectorText,
  perFileBudget,
  unreadableFileReason,
} from "./turnContent";
import type { PendingAttachment } from "./types";

// The page's PDF library does not run here: a file named as protected stands for a PDF that the
// library found to need a password.
vi.mock("./pdf", async (original) => {
  const actual = await original<typeof import("./pdf")>();
  return {
    ...actual,
    extractPdfText: (file: Blob) =>
      file instanceof File && file.name.startsWith("protegido") ? Promise.reject(new actual.ProtectedPdfError()) : actual.extractPdfText(file),
  };
});

const pending = (...files: File[]): PendingAttachment[] => mergePickedFiles([], files, 1);
const text = (name: string, length: number) => fileOf(name, "abcdefghij".repeat(Math.ceil(length / 10)).slice(0, length));
const withProjector = { contextSize: 4096, hasProjector: true };
const limitReason = "Se alcanzo el limite de texto adjunto para este mensaje.";

describe("budgets", () => {
  it.each([
    [4096, 1, 4915, 4915],
    [4096, 5, 4915, 1200],
    [32768, 3, 32000, 10666],
    [100, 1, 2000, 2000],
    [100000, 0, 32000, 12000],
  ])("context %i with %i attachments", (contextSize, count, budget, perFile) => {
    expect(attachmentBudget(contextSize)).toBe(budget);
    expect(perFileBudget(contextSize, count)).toBe(perFile);
  });

  // contextSize, document lengths, what each document sends ("skip" when left out for the message limit)
  const cases: [string, number, number[], (number | "skip")[]][] = [
    ["one long document", 4096, [50000], [4915]],
    ["five documents may pass the budget together", 4096, [3000, 3000, 3000, 3000, 3000], [1200, 1200, 1200, 1200, 1200]],
    ["three documents share the message cap", 32768, [20000, 20000, 20000], [10666, 10666, 10666]],
    ["thirty documents reach the message cap", 4096, Array(30).fill(1500), [...Array(26).fill(1200), 800, "skip", "skip", "skip"]],
    ["a short document goes whole", 4096, [300], [300]],
  ];
  it.each(cases)("%s", async (_case, contextSize, lengths, sent) => {
    const files = lengths.map((length, i) => text(`doc${i}.txt`, length));
    const result = await buildTurnContent("Resume", pending(...files), { contextSize, hasProjector: false });
    const entries = (result.storageContent.split("ADJUNTOS ENVIADOS\n")[1] ?? "").split("\n");
    const expectedEntries = sent.flatMap((count, i) => {
      if (count === "skip") return [];
      return count < lengths[i]
        ? [`- Documento: doc${i}.txt (${count}/${lengths[i]} caracteres enviados)`]
        : [`- Documento: doc${i}.txt (${count} caracteres enviados)`];
    });
    expect(entries).toEqual(expectedEntries);
    expect(result.skippedAttachments).toEqual(
      sent.flatMap((count, i) => (count === "skip" ? [{ name: `doc${i}.txt`, reason: limitReason }] : [])),
    );
    expect(result.usedAttachmentCount).toBe(expectedEntries.length);
    const prompt = result.promptContent as string;
    expect(prompt.split("El contenido fue recortado para ajustarse al contexto del modelo.").length - 1).toBe(
      sent.filter((count, i) => count !== "skip" && count < lengths[i]).length,
    );
  });
});

describe("buildTurnContent", () => {
  it("hands back the sanitized text alone when nothing is attached", async () => {
    expect(await buildTurnContent("  hola\u0000 \n\n\n\nmundo ", [], withProjector)).toEqual({
      promptContent: "hola\n\nmundo",
      storageContent: "hola\n\nmundo",
      skippedAttachments: [],
      usedAttachmentCount: 0,
    });
  });

  it("writes the documents section and the sent list, with the default lead for empty text", async () => {
    const result = await buildTurnContent("   ", pending(fileOf("notas.md", "Linea uno\r\nLinea dos  \n")), withProjector);
    expect(result.promptContent).toBe(
      [
        defaultLead,
        "DOCUMENTOS ADJUNTOS",
        "Responde usando el contenido extraido localmente de estos documentos.",
        "Si el usuario pide resumir, resumelos. Si pide analizar, analizalos. Si pide traducir, traducelos.",
        [
          "DOCUMENTO ADJUNTO EXTRAIDO LOCALMENTE: notas.md",
          "Lee el contenido siguiente como el texto fuente del documento y basate en el para responder.",
          "El contenido cabe completo dentro del contexto asignado.",
          "----- INICIO DEL DOCUMENTO -----",
          "Linea uno\nLinea dos",
          "----- FIN DEL DOCUMENTO -----",
        ].join("\n"),
      ].join("\n\n"),
    );
    expect(result.storageContent).toBe(`${defaultLead}\n\nADJUNTOS ENVIADOS\n- Documento: notas.md (19 caracteres enviados)`);
  });

  it("fails for an image on a model without a projector before any file is read", async () => {
    const doc = fileOf("a.txt", "texto");
    const image = fileOf("b.png", "png", "image/png");
    const reads = [vi.spyOn(doc, "text"), vi.spyOn(doc, "arrayBuffer"), vi.spyOn(image, "arrayBuffer")];
    await expect(buildTurnContent("hola", pending(doc, image), { contextSize: 4096, hasProjector: false })).rejects.toThrow(
      new Error(missingProjectorText),
    );
    for (const read of reads) expect(read).not.toHaveBeenCalled();
  });

  it("sends an image as a data URL part and reports a skipped .doc", async () => {
    const result = await buildTurnContent("Mira", pending(fileOf("foto.png", "PNG", "image/png"), fileOf("viejo.doc", "x")), withProjector);
    expect(result).toEqual({
      promptContent: [
        { type: "text", text: "Mira" },
        { type: "image_url", image_url: { url: "data:image/png;base64,UE5H" } },
      ],
      storageContent: "Mira\n\nADJUNTOS ENVIADOS\n- Imagen: foto.png (enviada al modelo con contenido visual)",
      skippedAttachments: [{ name: "viejo.doc", reason: "El formato .doc aun no tiene extractor local en la app." }],
      usedAttachmentCount: 1,
    });
  });

  it("fails with every skip reason when nothing could be used", async () => {
    const files = [
      fileOf("viejo.doc", "x"),
      fileOf("vacio.txt", " \n "),
      fileOf("hoja.xlsx", "x"),
      fileOf("escaneo.pdf", "%PDF-1.4\n%%EOF"),
      fileOf("ruido.txt", Uint8Array.from([0x81, 0x8d, 0x8f, 0x90, 0x9d, 0xff, 0x61])),
    ];
    await expect(buildTurnContent("", pending(...files), withProjector)).rejects.toThrow(
      new Error(
        [
          "viejo.doc: El formato .doc aun no tiene extractor local en la app.",
          "vacio.txt: No se encontro texto util dentro del archivo.",
          "hoja.xlsx: El formato .xlsx aun no es compatible como documento.",
          "escaneo.pdf: No se encontro texto util en el PDF. Si es un escaneo o una imagen, quedara pendiente para una proxima etapa.",
          "ruido.txt: No se pudo reconocer la codificacion de caracteres del archivo; guardalo como UTF-8 y vuelve a adjuntarlo.",
        ].join(" | "),
      ),
    );
  });

  it("names the password of a protected PDF as the reason it was skipped, and sends the rest", async () => {
    const files = [fileOf("protegido.pdf", "%PDF-1.7 cifrado"), fileOf("nota.txt", "Texto legible de la nota")];
    const result = await buildTurnContent("", pending(...files), withProjector);
    expect(result.skippedAttachments).toEqual([{ name: "protegido.pdf", reason: protectedPdfText }]);
    expect(result.usedAttachmentCount).toBe(1);
    await expect(buildTurnContent("", pending(files[0]), withProjector)).rejects.toThrow(new Error(`protegido.pdf: ${protectedPdfText}`));
  });

  it("skips a file too large for its kind without reading it, and sends the rest", async () => {
    const sized = (file: File, megabytes: number) => {
      Object.defineProperty(file, "size", { value: megabytes * 1024 * 1024 });
      return file;
    };
    const files = [
      sized(fileOf("foto.png", "PNG", "image/png"), 50.01),
      sized(fileOf("libro.pdf", "%PDF"), 256.01),
      sized(fileOf("registro.log", "x"), 64.01),
      sized(fileOf("tesis.docx", docxArchive({ "word/document.xml": docxBody(["Cabe justo en el limite"]) })), 256),
    ];
    const reads = files.slice(0, 3).flatMap((file) => [vi.spyOn(file, "text"), vi.spyOn(file, "arrayBuffer")]);
    const result = await buildTurnContent("Lee", pending(...files), withProjector);
    expect(result.skippedAttachments).toEqual([
      { name: "foto.png", reason: "El archivo supera el limite de 50 MB para imagenes." },
      { name: "libro.pdf", reason: "El archivo supera el limite de 256 MB para documentos PDF y DOCX." },
      { name: "registro.log", reason: "El archivo supera el limite de 64 MB para documentos de texto." },
    ]);
    expect(result.storageContent).toBe("Lee\n\nADJUNTOS ENVIADOS\n- Documento: tesis.docx (23 caracteres enviados)");
    for (const read of reads) expect(read).not.toHaveBeenCalled();
  });

  it("fails when an image or a DOCX cannot be read", async () => {
    const image = fileOf("foto.png", "x", "image/png");
    vi.spyOn(FileReader.prototype, "readAsDataURL").mockImplementationOnce(function (this: FileReader) {
      queueMicrotask(() => this.onerror?.(new ProgressEvent("error") as ProgressEvent<FileReader>));
    });
    await expect(buildTurnContent("", pending(image), withProjector)).rejects.toThrow(new Error("No se pudo leer la imagen foto.png."));
    await expect(buildTurnContent("", pending(fileOf("roto.docx", "PK no es zip")), withProjector)).rejects.toThrow(
      new Error("No se encontro la tabla ZIP del documento DOCX."),
    );
  });

  describe("a file gone, moved or no longer readable by send time", () => {
    // How the web view fails such a read: the file's own reads reject, or the file reader reports it.
    const gone = (file: File, name = "NotFoundError") => {
      const failure = () => Promise.reject(new DOMException("The object can not be found here.", name));
      Object.defineProperty(file, "arrayBuffer", { value: failure });
      Object.defineProperty(file, "text", { value: failure });
      return file;
    };

    it.each(["notas.txt", "informe.pdf", "tesis.docx", "LEEME"])("%s is skipped and reported; the rest goes", async (name) => {
      const onUnreadable = vi.fn();
      const files = pending(gone(fileOf(name, "x")), fileOf("queda.md", "Texto que sigue"));
      const result = await buildTurnContent("Lee", files, { ...withProjector, onUnreadable });
      expect(result.skippedAttachments).toEqual([{ name, reason: unreadableFileReason }]);
      expect(result.storageContent).toBe("Lee\n\nADJUNTOS ENVIADOS\n- Documento: queda.md (15 caracteres enviados)");
      expect(onUnreadable).toHaveBeenCalledExactlyOnceWith([files[0]]);
    });

    it.each(["NotFoundError", "NotReadableError", "SecurityError"])("alone (%s), it fails the turn in the skipped entries' form", async (failure) => {
      const onUnreadable = vi.fn();
      const files = pending(gone(fileOf("borrado.txt", "x"), failure));
      await expect(buildTurnContent("hola", files, { ...withProjector, onUnreadable })).rejects.toThrow(
        new Error(`borrado.txt: ${unreadableFileReason}`),
      );
      expect(onUnreadable).toHaveBeenCalledExactlyOnceWith(files);
    });

    it("an image fails the turn with its own text and is reported; other read failures are not", async () => {
      const onUnreadable = vi.fn();
      vi.spyOn(FileReader.prototype, "readAsDataURL").mockImplementationOnce(function (this: FileReader) {
        Object.defineProperty(this, "error", { value: new DOMException("gone", "NotFoundError") });
        queueMicrotask(() => this.onerror?.(new ProgressEvent("error") as ProgressEvent<FileReader>));
      });
      const files = pending(fileOf("foto.png", "x", "image/png"));
      await expect(buildTurnContent("", files, { ...withProjector, onUnreadable })).rejects.toThrow(
        new Error("No se pudo leer la imagen foto.png."),
      );
      expect(onUnreadable).toHaveBeenCalledExactlyOnceWith(files);
      onUnreadable.mockClear();
      await expect(buildTurnContent("", pending(fileOf("roto.docx", "PK no es zip")), { ...withProjector, onUnreadable })).rejects.toThrow();
      expect(onUnreadable).not.toHaveBeenCalled();
    });
  });

  it("reads DOCX, PDF and text documents in order", async () => {
    const docx = fileOf("informe.DOCX", docxArchive({ "word/document.xml": docxBody(["Texto del informe"]) }));
    const pdf = fileOf("guia.pdf", pdfDocument({ pages: [["Contenido de la guia en formato PDF legible"]] }));
    const result = await buildTurnContent("Compara", pending(docx, pdf, fileOf("LEEME", "sin extension")), withProjector);
    expect(result.storageContent).toBe(
      [
        "Compara",
        "",
        "ADJUNTOS ENVIADOS",
        "- Documento: informe.DOCX (17 caracteres enviados)",
        "- Documento: guia.pdf (43 caracteres enviados)",
        "- Documento: LEEME (13 caracteres enviados)",
      ].join("\n"),
    );
    const prompt = result.promptContent as string;
    expect(prompt.indexOf("Texto del informe")).toBeLessThan(prompt.indexOf("Contenido de la guia"));
    expect(prompt.indexOf("Contenido de la guia")).toBeLessThan(prompt.indexOf("sin extension"));
  });
});
