// The worker is a page file of its own; only its address is part of the page's first load.
import workerFile from "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";

export type PdfModule = typeof import("pdfjs-dist/legacy/build/pdf.mjs");

let loading: Promise<PdfModule> | null = null;

/**
 * The PDF library, imported on the first call only. The module, or the failure of its load, stays
 * for the life of the page: a failed load is never tried again.
 */
export function loadPdfLibrary(): Promise<PdfModule> {
  loading ??= import("pdfjs-dist/legacy/build/pdf.mjs");
  return loading;
}

/** Address of the library's worker script, resolved against this script's own address. */
export function pdfWorkerSource(): string {
  return new URL(workerFile, import.meta.url).href;
}
