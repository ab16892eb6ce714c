import { InflateLimitError, inflateBytes, inflateOutputCap } from "./inflate";
import { decodeTextBytes } from "./textBytes";

export const zipTableMissingText = "No se encontro la tabla ZIP del documento DOCX.";
export const zipEntryUnreadableText = "No se pudo abrir una entrada ZIP del DOCX.";
export const zipEntriesOverlapText = "Dos entradas ZIP del DOCX comparten los mismos datos.";

/** The most all entries read from one archive may inflate to together. */
export const zipTotalOutputCap = 128 * 1024 * 1024;
export const zipTotalTooLargeText = `El texto del DOCX ocupa mas de ${zipTotalOutputCap / (1024 * 1024)} MB al descomprimirlo.`;

const endOfDirectorySignature = 0x06054b50;
const directoryEntrySignature = 0x02014b50;
const localHeaderSignature = 0x04034b50;
const endOfDirectorySize = 22;
const directoryEntrySize = 46;
const localHeaderSize = 30;

/** One file of a ZIP archive as its directory describes it; its data is still compressed. */
export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflate; other methods are not read. */
  method: number;
  data: Uint8Array;
}

/**
 * Reads a ZIP archive's central directory: its files in directory order, folders left out, each
 * with its still compressed data. A wrong signature in the directory ends the walk.
 *
 * Fails with `zipTableMissingText` when there is no end-of-directory record or the directory runs
 * past the end of the file, with `zipEntryUnreadableText` when an entry's local header or data is
 * not inside the file, and with `zipEntriesOverlapText` when two entries share a local header or
 * their data overlap (a few bytes that would inflate again and again).
 */
export function readZipDirectory(bytes: Uint8Array): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const size = bytes.byteLength;
  const fits = (offset: number, length: number) => offset >= 0 && length >= 0 && offset + length <= size;

  let end = -1;
  for (let i = size - endOfDirectorySize; i >= 0; i--) {
    if (view.getUint32(i, true) === endOfDirectorySignature) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error(zipTableMissingText);

  const entryCount = view.getUint16(end + 10, true);
  let position = view.getUint32(end + 16, true);
  const entries: ZipEntry[] = [];
  // Each file's whole extent in the archive, from its local header to the end of its data.
  const extents: { start: number; end: number }[] = [];

  for (let n = 0; n < entryCount; n++) {
    if (!fits(position, 4)) throw new Error(zipTableMissingText);
    if (view.getUint32(position, true) !== directoryEntrySignature) break;
    if (!fits(position, directoryEntrySize)) throw new Error(zipTableMissingText);
    const method = view.getUint16(position + 10, true);
    const compressedSize = view.getUint32(position + 20, true);
    const nameLength = view.getUint16(position + 28, true);
    const extraLength = view.getUint16(position + 30, true);
    const commentLength = view.getUint16(position + 32, true);
    const localOffset = view.getUint32(position + 42, true);
    if (!fits(position + directoryEntrySize, nameLength)) throw new Error(zipTableMissingText);
    const name = decodeTextBytes(bytes.subarray(position + directoryEntrySize, position + directoryEntrySize + nameLength));

    if (!name.endsWith("/")) {
      if (!fits(localOffset, localHeaderSize) || view.getUint32(localOffset, true) !== localHeaderSignature) {
        throw new Error(zipEntryUnreadableText);
      }
      const dataStart =
        localOffset + localHeaderSize + view.getUint16(localOffset + 26, true) + view.getUint16(localOffset + 28, true);
      if (!fits(dataStart, compressedSize)) throw new Error(zipEntryUnreadableText);
      entries.push({ name, method, data: bytes.subarray(dataStart, dataStart + compressedSize) });
      extents.push({ start: localOffset, end: dataStart + compressedSize });
    }
    position += directoryEntrySize + nameLength + extraLength + commentLength;
  }

  extents.sort((a, b) => a.start - b.start);
  for (let i = 1; i < extents.length; i++) {
    if (extents[i].start < extents[i - 1].end) throw new Error(zipEntriesOverlapText);
  }
  return entries;
}

/** What is left of an archive's inflate allowance, shared by the entries read from it. */
export interface InflateAllowance {
  remaining: number;
}

/**
 * An entry's data: stored data as it is, deflated data inflated; null for any other method. Fails
 * with `zipEntryUnreadableText` when the entry alone would inflate beyond the inflate cap, with
 * `zipTotalTooLargeText` when it would take the archive's inflated bytes beyond `allowance`, and
 * with the decompressor's own error on a damaged stream.
 */
export async function readZipEntry(entry: ZipEntry, allowance: InflateAllowance): Promise<Uint8Array | null> {
  if (entry.method === 0) return entry.data;
  if (entry.method !== 8) return null;
  const cap = Math.min(inflateOutputCap, allowance.remaining);
  try {
    const data = await inflateBytes(entry.data, "deflate-raw", cap);
    allowance.remaining -= data.byteLength;
    return data;
  } catch (failure) {
    if (failure instanceof InflateLimitError) {
      throw new Error(cap < inflateOutputCap ? zipTotalTooLargeText : zipEntryUnreadableText);
    }
    throw failure;
  }
}
