const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const windows1252 = new TextDecoder("windows-1252");

/**
 * Decodes bytes as windows-1252, one character per byte: a character's index in the result equals
 * its byte's offset. The five bytes the code page leaves undefined keep their own value as code point.
 */
export function decodeWindows1252(bytes: Uint8Array): string {
  return windows1252.decode(bytes);
}

/** Decodes bytes as UTF-8, or as windows-1252 byte for byte when they are not valid UTF-8. */
export function decodeTextBytes(bytes: Uint8Array): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

/** Reads a picked file's whole content; fails when the web view cannot read it. */
export async function readFileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}
