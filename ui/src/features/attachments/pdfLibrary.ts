// The worker is a page file of its own; only its address is part of the page's first load.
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
