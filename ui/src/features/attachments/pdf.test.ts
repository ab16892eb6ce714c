import { deflateSync } from "node:zlib";
import { describe, expect, it, vi } from "vitest";
import { extractPdfText, extractPdfTextWithLibrary, type PdfLibraryAccess } from "./pdf";
import { PageFileDataReader, pagePdfLibraryData, type PdfModule } from "./pdfLibrary";
import { readPdfStrings, scanPdfStreams, scanPdfStrings, textFromContentStream } from "./pdfScan";
import { concat, fileOf, nodePdfLibrary, pdfDocument } from "./testFiles";

const encoder = new TextEncoder();
const bytesOf = (text: string) => encoder.encode(text);
const realLibrary = nodePdfLibrary;
const failingLibrary: PdfLibraryAccess = { ...nodePdfLibrary, load: () => Promise.reject(new Error("module failed to load")) };

const line1 = "Primer parrafo del documento de prueba legible";
const line2 = "Segunda linea con texto suficiente para pasar";

describe("readPdfStrings", () => {
  it.each([
    ["(plain) (a (nested) one)", ["plain", "a (nested) one"]],
    ["(esc \\( \\) \\\\ \\n\\t \\101\\7 \\q)", ["esc ( ) \\ \n\t A\u0007 \\q"]],
    ["(left open", ["left open"]],
    ["<48 6 5 6c6C 6>", ["Hell`"]],
    ["<FEFF00480069D83DDE00>", ["Hi\u{1F600}"]],
    ["<E9F1>", ["éñ"]],
    ["<</T (x) /H <4869>>> <no end", ["x", "Hi"]],
  ])("%j", (input, strings) => expect(readPdfStrings(bytesOf(input))).toEqual(strings));
});

describe("textFromContentStream", () => {
  it("keeps only readable strings of text objects", () => {
    const stream = `(${line1}) Tj BT (${line1}) Tj (ab) Tj ET q BT [(${line2})] TJ ET`;
    expect(textFromContentStream(bytesOf(stream))).toBe(`${line1} ${line2}`);
    expect(textFromContentStream(bytesOf(`BT (${line1}) Tj`))).toBe("");
  });
});

describe("scanPdfStreams", () => {
  const stream = (dictionary: string, data: Uint8Array, eol = "\r\n") =>
    concat([encoder.encode(`1 0 obj\n${dictionary}\nstream${eol}`), data, encoder.encode(`${eol}endstream\nendobj\n`)]);
  const content = (text: string) => encoder.encode(`BT /F1 12 Tf (${text}) Tj ET`);

  it("reads plain and FlateDecode streams, skips other filters and damaged streams", async () => {
    const bytes = concat([
      stream("<< /Length 10 >>", content(line1)),
      stream("<< /Filter /DCTDecode >>", content("Imagen que no se debe leer en absoluto nunca")),
      stream("<< /Filter /FlateDecode >>", new Uint8Array(deflateSync(content(line2))), "\n"),
      stream("<< /Filter /FlateDecode >>", encoder.encode("no es zlib")),
      stream("<< /Filter [/FlateDecode /ASCII85Decode] >>", new Uint8Array(deflateSync(content(line1 + " bis")))),
    ]);
    expect(await scanPdfStreams(bytes)).toBe(`${line1}\n\n${line2}\n\n${line1} bis`);
  });

  it("skips a stream that would inflate beyond 64 MiB", async () => {
    const zeros = new Uint8Array(64 * 1024 * 1024 + 1);
    const bomb = new Uint8Array(deflateSync(concat([content(line1), zeros])));
    const bytes = concat([stream("<< /Filter /FlateDecode >>", bomb), stream("<< >>", content(line2))]);
    expect(await scanPdfStreams(bytes)).toBe(line2);
  }, 60_000);
});

describe("extractPdfText", () => {
  const pdf = (compress: boolean) => fileOf("doc.pdf", pdfDocument({ pages: [[line1, line2], [line2]], compress }));

  it("reads pages through the library", async () => {
    expect(await extractPdfTextWithLibrary(pdf(true), realLibrary)).toBe(`${line1}\n${line2}\n\n${line2}`);
  });

  it("falls back to the stream scan when the library cannot load or parse", async () => {
    expect(await extractPdfText(pdf(true), failingLibrary)).toBe(`${line1} ${line2}\n\n${line2}`);
    const broken = concat([encoder.encode("%PDF-1.4\ngarbage\n"), encoder.encode(`stream\nBT (${line1}) Tj ET\nendstream\n`)]);
    expect(await extractPdfText(fileOf("roto.pdf", broken), realLibrary)).toBe(line1);
  });

  it("falls back to every string of the file, and gives empty text for a file without any", async () => {
    const info = encoder.encode(`%PDF-1.4\n1 0 obj << /Title (${line1}) /Author (Ana) >> endobj\n`);
    expect(await extractPdfText(fileOf("scan.pdf", info), failingLibrary)).toBe(line1);
    expect(await extractPdfText(fileOf("vacio.pdf", new Uint8Array(0)), realLibrary)).toBe("");
    expect(scanPdfStrings(encoder.encode("(ab) (cd)"))).toBe("");
  });

  it("fails only when the file cannot be read", async () => {
    const unreadable = fileOf("x.pdf", "%PDF");
    unreadable.arrayBuffer = () => Promise.reject(new DOMException("gone", "NotReadableError"));
    await expect(extractPdfText(unreadable, realLibrary)).rejects.toThrow("gone");
  });

  it("uses the library without eval, its data from the page files, and destroys task and document on failure", async () => {
    const calls: string[] = [];
    const document = {
      numPages: 2,
      getPage: vi.fn(async () => {
        throw new Error("page failed");
      }),
      destroy: vi.fn(async () => void calls.push("document")),
    };
    const task = { promise: Promise.resolve(document), destroy: vi.fn(async () => void calls.push("task")) };
    const getDocument = vi.fn(() => task);
    const fake = { GlobalWorkerOptions: { workerSrc: "" }, getDocument } as unknown as PdfModule;
    const library = { load: async () => fake, workerSource: () => "corvix://localhost/assets/pdf.worker.mjs", data: pagePdfLibraryData };
    await expect(extractPdfTextWithLibrary(pdf(false), library)).rejects.toThrow("page failed");
    expect(getDocument).toHaveBeenCalledWith(
      expect.objectContaining({
        useWorkerFetch: false,
        isEvalSupported: false,
        cMapUrl: expect.stringMatching(/\/pdfjs\/cmaps\/$/),
        cMapPacked: true,
        standardFontDataUrl: expect.stringMatching(/\/pdfjs\/standard_fonts\/$/),
        BinaryDataFactory: PageFileDataReader,
      }),
    );
    expect(fake.GlobalWorkerOptions.workerSrc).toBe("corvix://localhost/assets/pdf.worker.mjs");
    expect(calls).toEqual(["task", "document"]);
  });
});

describe("PageFileDataReader", () => {
  const reader = new PageFileDataReader({ cMapUrl: "corvix://localhost/pdfjs/cmaps/", standardFontDataUrl: "corvix://localhost/pdfjs/standard_fonts/" });
  const served = (type: string) => vi.fn(async () => new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": type } }));

  it("reads a file of one of the two folders", async () => {
    const fetch = served("application/octet-stream");
    vi.stubGlobal("fetch", fetch);
    try {
      expect(await reader.fetch({ kind: "cMapUrl", filename: "UniGB-UCS2-H.bcmap" })).toEqual(new Uint8Array([1, 2, 3]));
      expect(fetch).toHaveBeenCalledWith("corvix://localhost/pdfjs/cmaps/UniGB-UCS2-H.bcmap");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("refuses other kinds, names that leave the folder, and the entry page served for a missing file", async () => {
    const fetch = served("text/html");
    vi.stubGlobal("fetch", fetch);
    try {
      await expect(reader.fetch({ kind: "wasmUrl", filename: "openjpeg.wasm" })).rejects.toThrow();
      await expect(reader.fetch({ kind: "cMapUrl", filename: "../index.html" })).rejects.toThrow();
      expect(fetch).not.toHaveBeenCalled();
      await expect(reader.fetch({ kind: "standardFontDataUrl", filename: "Missing.pfb" })).rejects.toThrow("not found");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
