const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const windows1252 = new TextDecoder("windows-1252");

// What windows-1252 makes of the bytes 0x80 to 0x9F; the five it leaves undefined keep their value.
const windows1252High = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

// The characters that only a Latin-1 reading gives.
const latin1Only = /[\u0080\u0082-\u008c\u008e\u0091-\u009c\u009e\u009f]/;
const latin1OnlyAll = new RegExp(latin1Only.source, "g");

/**
 * Decodes bytes as windows-1252, one character per byte: a character's index in the result equals
 * its byte's offset. The five bytes the code page leaves undefined keep their own value as code
 * point. Some engines' decoders give Latin-1 for this label (every byte its own value); the bytes
 * 0x80 to 0x9F are then mapped here.
 */
export function decodeWindows1252(bytes: Uint8Array): string {
  const text = windows1252.decode(bytes);
  return latin1Only.test(text) ? text.replace(latin1OnlyAll, (c) => windows1252High[c.charCodeAt(0) - 0x80]) : text;
}

/** Decodes bytes as UTF-8, or gives null when they are not valid UTF-8. */
export function decodeStrictUtf8(bytes: Uint8Array): string | null {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
}

/** Decodes bytes as UTF-8, or as windows-1252 byte for byte when they are not valid UTF-8. */
export function decodeTextBytes(bytes: Uint8Array): string {
  return decodeStrictUtf8(bytes) ?? decodeWindows1252(bytes);
}

/** Reads a picked file's whole content; fails when the web view cannot read it. */
export async function readFileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}
