import { InflateLimitError, inflateBytes } from "./inflate";
import { decodeTextBytes } from "./textBytes";

export const zipTableMissingText = "No se encontro la tabla ZIP del documento DOCX.";
export const zipEntryUnreadableText = "No se pudo abrir una entrada ZIP del DOCX.";

const endOfDirectorySignature = 0x06054b50;
const directoryEntrySignature = 0x02014b50;
const localHeaderSignature = 0x04034b50;
const endOfDirectorySize = 22;
const directoryEntrySize = 46;
const localHeaderSize = 30;

/**
 * Reads a ZIP archive through its central directory into a map from entry name to the entry's
 * bytes, in directory order. Stored (method 0) and deflated (method 8) entries are read; other
 * methods and folders are left out. A wrong signature in the directory ends the walk.
 *
 * Fails with `zipTableMissingText` when there is no end-of-directory record or the directory runs
 * past the end of the file, and with `zipEntryUnreadableText` when an entry's local header or data
 * is not inside the file, or its data would inflate beyond the inflate cap. A deflate stream that
 * cannot be inflated fails with the decompressor's own error.
 */
export async function readZipEntries(bytes: Uint8Array): Promise<Map<string, Uint8Array>> {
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
  const entries = new Map<string, Uint8Array>();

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
      const data = bytes.subarray(dataStart, dataStart + compressedSize);
      if (method === 0) {
        entries.set(name, data);
      } else if (method === 8) {
        try {
          entries.set(name, await inflateBytes(data, "deflate-raw"));
        } catch (failure) {
          if (failure instanceof InflateLimitError) throw new Error(zipEntryUnreadableText);
          throw failure;
        }
      }
    }
    position += directoryEntrySize + nameLength + extraLength + commentLength;
  }
  return entries;
}
