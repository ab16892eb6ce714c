import { DocumentNotice } from "./documentNotice";
import { composeLooseAccents } from "./looseAccents";
import { joinPdfTextItems, type PdfTextItem } from "./pdfTextItems";
import { loadPdfLibrary, pagePdfLibraryData, pdfWorkerSource, type PdfLibraryData, type PdfModule } from "./pdfLibrary";
import { scanPdfStreams, scanPdfStrings } from "./pdfScan";
import { readFileBytes } from "./textBytes";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

/** How the PDF reader reaches the PDF library: the module loader, the worker's address and the library's data files. */
export interface PdfLibraryAccess {
  load: () => Promise<PdfModule>;
  workerSource: () => string;
  data: () => PdfLibraryData;
}

export const pagePdfLibrary: PdfLibraryAccess = { load: loadPdfLibrary, workerSource: pdfWorkerSource, data: pagePdfLibraryData };

type PdfPage = Awaited<ReturnType<Awaited<ReturnType<PdfModule["getDocument"]>["promise"]>["getPage"]>>;

/**
 * A page's text items, as the library's text-content stream hands them over. The stream is read
 * with its reader: the library's own collecting of the items iterates the stream with `for await`,
 * which the web view's streams do not support.
 */
async function readTextItems(page: PdfPage): Promise<PdfTextItem[]> {
  const reader = page.streamTextContent().getReader();
  const items: PdfTextItem[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return items;
    for (const item of (value as { items: PdfTextItem[] }).items) items.push(item);
  }
}

/**
 * A PDF's text as the PDF library reads it, page by page, each page's lines with their loose
 * accents joined to their letters and judged by the quality filter. The library parses in its
 * worker (inside a worker, on that worker's thread), with no outside fetches and no generated code;
 * the character maps and standard font data come from the app's own files, through the reader the
 * access names. The loading task and the document are destroyed whatever happens. Fails when the
 * library cannot be loaded or cannot read the file.
 */
export async function extractPdfTextWithLibrary(file: Blob, library: PdfLibraryAccess = pagePdfLibrary): Promise<string> {
  const pdfjs = await library.load();
  const data = await readFileBytes(file);
  pdfjs.GlobalWorkerOptions.workerSrc = library.workerSource();
  const { cMapUrl, standardFontDataUrl, BinaryDataFactory } = library.data();
  const task = pdfjs.getDocument({
    data,
    useWorkerFetch: false,
    isEvalSupported: false,
    cMapUrl,
    cMapPacked: true,
    standardFontDataUrl,
    ...(BinaryDataFactory ? { BinaryDataFactory } : {}),
  });
  let document: Awaited<typeof task.promise> | null = null;
  try {
    document = await task.promise;
    const pages: string[] = [];
    for (let n = 1; n <= document.numPages; n++) {
      const page = await document.getPage(n);
      const text = textQualityFilter(composeLooseAccents(joinPdfTextItems(await readTextItems(page))));
      if (text) pages.push(text);
    }
    return cleanExtractedText(pages.join("\n\n"));
  } finally {
    await task.destroy().catch(() => undefined);
    if (document) await document.destroy().catch(() => undefined);
  }
}

export const protectedPdfText =
  "El PDF esta protegido con contrasena y no se puede leer. Guarda una copia sin contrasena y vuelve a adjuntarla.";

/** A PDF that opens only with a password; its message is `protectedPdfText`. */
export class ProtectedPdfError extends DocumentNotice {
  override name = "ProtectedPdfError";
  constructor() {
    super(protectedPdfText);
  }
}

/** The library's failure for a document that asks for a password (one with an empty password opens). */
const needsPassword = (failure: unknown) => failure instanceof Error && failure.name === "PasswordException";

/**
 * The text of a PDF file (possibly empty). The PDF library is tried first; when it fails or finds
 * nothing readable, the file's content streams are scanned, and last every string in the file.
 * Fails with `ProtectedPdfError` when the library finds that the file needs a password (its
 * content is encrypted, so nothing is scanned), and when the file's bytes cannot be read.
 */
export async function extractPdfText(file: Blob, library: PdfLibraryAccess = pagePdfLibrary): Promise<string> {
  try {
    const text = await extractPdfTextWithLibrary(file, library);
    if (text) return text;
  } catch (failure) {
    if (needsPassword(failure)) throw new ProtectedPdfError();
    // A library that does not load, or a damaged file: the raw scans follow.
  }
  const bytes = await readFileBytes(file);
  const fromStreams = textQualityFilter(await scanPdfStreams(bytes));
  if (fromStreams) return fromStreams;
  return scanPdfStrings(bytes);
}
