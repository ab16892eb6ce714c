// The worker is a page file of its own; only its address is part of the page's first load. The
// build changes its script so that it keeps soft hyphens (pdfWorkerSoftHyphens.ts).
import workerFile from "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";

export type PdfModule = typeof import("pdfjs-dist/legacy/build/pdf.mjs");

let loading: Promise<PdfModule> | null = null;

/**
 * The PDF library, imported on the first call only. The module, or the failure of its load, stays
 * for the life of the page (or of the worker that loaded it): a failed load is never tried again.
 * Inside a worker the library's parser is loaded too and runs on that worker's own thread: a
 * worker starts no worker of its own.
 */
export function loadPdfLibrary(): Promise<PdfModule> {
  loading ??= (async () => {
    if (typeof document === "undefined") {
      const parser: unknown = await import(/* @vite-ignore */ pdfWorkerSource());
      (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = parser;
    }
    return import("pdfjs-dist/legacy/build/pdf.mjs");
  })();
  return loading;
}

/** Address of the library's worker script, resolved against this script's own address. */
export function pdfWorkerSource(): string {
  return new URL(workerFile, import.meta.url).href;
}

/**
 * Where the library reads the data files it needs for some documents: the predefined character
 * maps (packed, "UniGB-UCS2-H.bcmap" and the like) that fonts without embedded data decode their
 * text with, and the standard font data. Folder addresses end in "/". `BinaryDataFactory` is the
 * library's option of that name, the reader of those files; without one the library uses its own.
 */
export interface PdfLibraryData {
  cMapUrl: string;
  standardFontDataUrl: string;
  BinaryDataFactory?: object;
}

/**
 * The page files that hold the library's data, under one folder of the site (`pdfLibraryDataFolder`
 * in vite.config.ts): the character maps in cmaps/ and the standard font data in standard_fonts/.
 * The page's policy lets the page reach that folder, and no other page file, by a request.
 */
export const pdfLibraryDataFolder = "/pdfjs/";

/**
 * Reads the library's data files from the page files, with a plain request. The library's own
 * reader cannot run in a worker (it looks at the page's document), and its fall-back request
 * would take any address: this one takes only a plain file name inside one of the two folders.
 * A missing file fails (the scheme answers a missing path with the entry page, which is refused by
 * its type), and the library then reads on without it.
 */
export class PageFileDataReader {
  private readonly folders: Record<string, string | null>;

  constructor({ cMapUrl = null, standardFontDataUrl = null }: { cMapUrl?: string | null; standardFontDataUrl?: string | null }) {
    this.folders = { cMapUrl, standardFontDataUrl };
  }

  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const folder = Object.hasOwn(this.folders, kind) ? this.folders[kind] : null;
    if (!folder || !/^[A-Za-z0-9][\w.-]*$/.test(filename)) throw new Error(`No library data ${kind} ${filename}`);
    const response = await fetch(folder + filename);
    if (!response.ok || (response.headers.get("Content-Type") ?? "").startsWith("text/html")) {
      throw new Error(`Library data ${filename} not found`);
    }
    return new Uint8Array(await response.arrayBuffer());
  }
}

/** The library's data as the page serves it, resolved against this script's own address. */
export function pagePdfLibraryData(): PdfLibraryData {
  const folder = new URL(pdfLibraryDataFolder, import.meta.url).href;
  return {
    cMapUrl: `${folder}cmaps/`,
    standardFontDataUrl: `${folder}standard_fonts/`,
    BinaryDataFactory: PageFileDataReader,
  };
}
