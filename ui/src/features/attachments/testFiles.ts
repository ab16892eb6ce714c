// Small DOCX, ZIP and PDF files built by the tests themselves.
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, sep } from "node:path";
import { pathToFileURL } from "node:url";
import { deflateRawSync, deflateSync } from "node:zlib";
import type { PdfLibraryAccess } from "./pdf";
import { keepSoftHyphens } from "./pdfWorkerSoftHyphens";

const encoder = new TextEncoder();
const bytesOf = (data: string | Uint8Array) => (typeof data === "string" ? encoder.encode(data) : data);

export interface ZipEntryInput {
  name: string;
  data: string | Uint8Array;
  /** 0 stored, 8 deflate (default), anything else is written stored but labelled with that method. */
  method?: number;
}

/** A ZIP archive with local headers, a central directory and its end record. */
export function zipArchive(entries: readonly ZipEntryInput[]): Uint8Array {
  const locals: Uint8Array[] = [];
  const directory: Uint8Array[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const raw = bytesOf(entry.data);
    const method = entry.method ?? 8;
    const data = method === 8 ? new Uint8Array(deflateRawSync(raw)) : raw;
    const local = new Uint8Array(30 + name.length + data.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(8, method, true);
    lv.setUint32(18, data.length, true);
    lv.setUint32(22, raw.length, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    local.set(data, 30 + name.length);
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(10, method, true);
    cv.setUint32(20, data.length, true);
    cv.setUint32(24, raw.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    central.set(name, 46);
    locals.push(local);
    directory.push(central);
    offset += local.length;
  }
  const directorySize = directory.reduce((n, d) => n + d.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entries.length, true);
  ev.setUint16(10, entries.length, true);
  ev.setUint32(12, directorySize, true);
  ev.setUint32(16, offset, true);
  return concat([...locals, ...directory, end]);
}

export function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const escapeXml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** A WordprocessingML body with one paragraph per text. */
export function docxBody(paragraphs: readonly string[], extra = ""): string {
  const body = paragraphs.map((p) => `<w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:t xml:space="preserve">${escapeXml(p)}</w:t></w:r></w:p>`).join("");
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="x"><w:body>${body}${extra}</w:body></w:document>`;
}

/** A DOCX archive holding the given parts (name to XML), in that order, next to a content-types part. */
export function docxArchive(parts: Record<string, string>, method = 8): Uint8Array {
  return zipArchive([
    { name: "[Content_Types].xml", data: '<?xml version="1.0"?><Types/>', method },
    { name: "word/", data: "", method: 0 },
    ...Object.entries(parts).map(([name, data]) => ({ name, data, method })),
  ]);
}

const escapePdf = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`);

export interface PdfContent {
  /** The lines of each page. */
  pages: readonly (readonly string[])[];
  /** Compress the content streams with FlateDecode. */
  compress?: boolean;
}

/** A minimal PDF with one Helvetica text line per entry, a correct cross-reference table and trailer. */
export function pdfDocument({ pages, compress = false }: PdfContent): Uint8Array {
  const objects: Uint8Array[] = [];
  const pageIds = pages.map((_, i) => 4 + 2 * i);
  objects.push(encoder.encode("<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push(encoder.encode(`<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages.length} >>`));
  objects.push(encoder.encode("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  pages.forEach((lines, i) => {
    const content = `BT /F1 12 Tf 14 TL 72 720 Td ${lines.map((l) => `(${escapePdf(l)}) Tj T*`).join(" ")} ET`;
    const raw = encoder.encode(content);
    const data = compress ? new Uint8Array(deflateSync(raw)) : raw;
    objects.push(
      encoder.encode(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageIds[i] + 1} 0 R >>`,
      ),
    );
    objects.push(
      concat([
        encoder.encode(`<< /Length ${data.length}${compress ? " /Filter /FlateDecode" : ""} >>\nstream\n`),
        data,
        encoder.encode("\nendstream"),
      ]),
    );
  });
  const parts: Uint8Array[] = [encoder.encode("%PDF-1.4\n")];
  let offset = parts[0].length;
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    const chunk = concat([encoder.encode(`${i + 1} 0 obj\n`), body, encoder.encode("\nendobj\n")]);
    offsets.push(offset);
    parts.push(chunk);
    offset += chunk.length;
  });
  const xref =
    `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
    offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("") +
    `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${offset}\n%%EOF\n`;
  parts.push(encoder.encode(xref));
  return concat(parts);
}

/** A File of the given bytes or text, with a fixed modification time unless one is given. */
export function fileOf(name: string, data: string | Uint8Array, type = "", lastModified = 1700000000000): File {
  return new File([bytesOf(data) as Uint8Array<ArrayBuffer>], name, { type, lastModified });
}

const pdfPackage = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));

let nodeWorker: string | null = null;

/** The package's parser script as the page files carry it (keeping soft hyphens), written once to a temporary file. */
function nodeWorkerSource(): string {
  if (nodeWorker === null) {
    const script = join(mkdtempSync(join(tmpdir(), "pdf-worker-")), "pdf.worker.mjs");
    writeFileSync(script, keepSoftHyphens(readFileSync(join(pdfPackage, "legacy/build/pdf.worker.mjs"), "utf8")));
    nodeWorker = pathToFileURL(script).href;
  }
  return nodeWorker;
}

/**
 * The real PDF library under Node: its worker loaded from the package (changed as the page files
 * change it), and its character maps and standard font data read from the package's folders by the
 * library's own reader (the page serves them as page files instead).
 */
export const nodePdfLibrary: PdfLibraryAccess = {
  load: () => import("pdfjs-dist/legacy/build/pdf.mjs"),
  workerSource: nodeWorkerSource,
  data: () => ({ cMapUrl: join(pdfPackage, "cmaps") + sep, standardFontDataUrl: join(pdfPackage, "standard_fonts") + sep }),
};
