import type { PendingAttachment } from "./types";

/** Document extensions read as text by the page itself. */
export const plainTextExtensions: readonly string[] = ["txt", "md", "markdown", "rtf", "csv", "json", "log"];
/** Document extensions with a local text extractor. */
export const extractorExtensions: readonly string[] = ["pdf", "docx"];
/** Document extensions whose extractor does not exist yet. */
export const pendingExtractorExtensions: readonly string[] = ["doc"];

/** The types the composer's file input offers; image types outside the image extensions count as documents. */
export const acceptedFileTypes = "image/*,.txt,.md,.markdown,.rtf,.csv,.json,.log,.pdf,.doc,.docx";

/** The lower-cased letters and digits after a name's last dot, or "" when there are none. */
export function fileExtension(name: string): string {
  const match = /\.([a-z0-9]+)$/.exec(name.toLowerCase());
  return match ? match[1] : "";
}

const imageName = /\.(png|jpe?g|webp|gif|bmp|svg)$/i;

/** "image" for a name with an image extension, any other file is a "document". */
export function attachmentKind(name: string): PendingAttachment["type"] {
  return imageName.test(name) ? "image" : "document";
}

/** Why a document cannot be read on the machine, or null when it can (and for every image). */
export function attachmentUnsupportedReason(name: string, kind: PendingAttachment["type"]): string | null {
  if (kind === "image") return null;
  const ext = fileExtension(name);
  if (ext === "" || plainTextExtensions.includes(ext) || extractorExtensions.includes(ext)) return null;
  if (pendingExtractorExtensions.includes(ext)) return `El formato .${ext} aun no tiene extractor local en la app.`;
  return `El formato .${ext} aun no es compatible como documento.`;
}

/** Two picks of the same file share this key: name lower-cased, size in bytes, last-modified time in ms. */
export function duplicateKey(file: File): string {
  return `${file.name.toLowerCase()}-${file.size}-${file.lastModified}`;
}

/** A new pending attachment for a file at `position` of the list being built. */
export function createPendingAttachment(file: File, position: number, now: number = Date.now()): PendingAttachment {
  const type = attachmentKind(file.name);
  return {
    id: `${now}-${position}-${duplicateKey(file)}`,
    name: file.name,
    file,
    type,
    unsupportedReason: attachmentUnsupportedReason(file.name, type),
  };
}

/**
 * The pending list after a pick: the old list followed by each picked file whose duplicate key is
 * neither in the old list nor earlier in the same pick.
 */
export function mergePickedFiles(
  current: readonly PendingAttachment[],
  picked: readonly File[],
  now: number = Date.now(),
): PendingAttachment[] {
  const seen = new Set(current.map((attachment) => duplicateKey(attachment.file)));
  const attachments = [...current];
  for (const file of picked) {
    const key = duplicateKey(file);
    if (seen.has(key)) continue;
    seen.add(key);
    attachments.push(createPendingAttachment(file, attachments.length, now));
  }
  return attachments;
}

/** The status text of a pick, judged over all picked files, duplicates included (at least one). */
export function pickedFilesStatus(picked: readonly File[]): string {
  const unsupported = picked.filter((file) => attachmentUnsupportedReason(file.name, attachmentKind(file.name)) !== null);
  if (unsupported.length > 0) {
    return (
      "Adjuntos agregados. Ya funcionan imagenes, PDF, DOCX y documentos de texto; aun falta extractor local para: " +
      `${unsupported.map((file) => file.name).join(", ")}.`
    );
  }
  return picked.length === 1 ? "Adjunto listo para enviarse al modelo." : `${picked.length} adjuntos listos para enviarse al modelo.`;
}

const megabyte = 1024 * 1024;

/** The largest file of each kind a turn reads, in MB, with the words its skip reason names it by. */
export const attachmentSizeLimits = {
  image: { megabytes: 50, label: "imagenes" },
  extractor: { megabytes: 256, label: "documentos PDF y DOCX" },
  plainText: { megabytes: 64, label: "documentos de texto" },
} as const;

/**
 * Why a file is too large to be read in a turn, judged by its size alone before anything of it is
 * read, or null when it is not: images up to 50 MB, PDF and DOCX up to 256 MB, every other
 * document (read as text) up to 64 MB.
 */
export function attachmentSizeReason(attachment: Pick<PendingAttachment, "name" | "file" | "type">): string | null {
  const limit =
    attachment.type === "image"
      ? attachmentSizeLimits.image
      : extractorExtensions.includes(fileExtension(attachment.name))
        ? attachmentSizeLimits.extractor
        : attachmentSizeLimits.plainText;
  if (attachment.file.size <= limit.megabytes * megabyte) return null;
  return `El archivo supera el limite de ${limit.megabytes} MB para ${limit.label}.`;
}
