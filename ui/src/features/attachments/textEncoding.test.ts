import { readFileSync, readdirSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { DocumentNotice } from "./documentNotice";
import { normalizePlainText, unknownEncodingText } from "./extraction";

// Short letters in Spanish, Catalan, English, French, Icelandic, Japanese, Chinese, Korean,
// Russian, Greek, Czech, Polish, Turkish, Hebrew and Arabic, each saved by glibc's iconv in the
// encodings it is commonly found in ("{language}.{encoding}.txt", made by corpus/generate.sh from
// corpus/source/textos/). The windows-1252 ones read as they always did.
const corpus = `${dirname(fileURLToPath(import.meta.url))}/corpus/`;
const encoded = readdirSync(`${corpus}encodings`).map((file) => file.split("."));

describe("text files in other encodings", () => {
  it.each(encoded)("%s in %s", (language, encoding) => {
    const bytes = readFileSync(`${corpus}encodings/${language}.${encoding}.txt`);
    const source = readFileSync(`${corpus}source/textos/${language}.txt`, "utf8");
    expect(normalizePlainText("carta.txt", bytes)).toBe(source.trim());
  });

  const latin = (...parts: (string | number)[]) =>
    Uint8Array.from(parts.flatMap((part) => (typeof part === "number" ? [part] : Array.from(part, (c) => c.charCodeAt(0)))));
  it.each([
    // Short windows-1252 texts read as they always were.
    ["an amount in euros", latin("Total: 4,85 ", 0x80), "Total: 4,85 €"],
    ["curly quotes and apostrophes", latin("l", 0x92, "eau, c", 0x92, "est ", 0x93, "oui", 0x94, " ", 0x97, " dit-il"), "l’eau, c’est “oui” — dit-il"],
    ["a short word", latin("Caf", 0xe9), "Café"],
    ["German", latin("Gro", 0xdf, "e Stra", 0xdf, "e, K", 0xf6, "ln"), "Große Straße, Köln"],
    ["a fraction", latin("Harina: ", 0xbd, " kg"), "Harina: ½ kg"],
    ["dashes between words", latin("Madrid", 0x96, "Barcelona, the word", 0x97, "and more"), "Madrid–Barcelona, the word—and more"],
    // Mac Roman and ISO-8859-15, from the letters that only they make words of.
    ["Mac Roman", latin("Encarnaci", 0x97, "n, d", 0x92, "a"), "Encarnación, día"],
    ["ISO-8859-15", latin("18,40 ", 0xa4, ", ", 0xbc, "nologie, ", 0xa6, 0xe1, "rka"), "18,40 €, Œnologie, Šárka"],
    // UTF-16 without a byte-order mark, by its zero bytes.
    ["UTF-16LE", latin("1", 0, ".", 0, "1", 0, "5", 0, "0", 0, " ", 0, 0xac, 0x20), "1.150 €"],
    // UTF-8 with a few stray zero bytes on one side stays UTF-8 (the zeros are dropped, as ever).
    ["UTF-8 with stray zeros", latin("a", 0, "b;c", 0, "d ", 0xc3, 0xb1, " fin de la l", 0xc3, 0xad, "nea"), "ab;cd ñ fin de la línea"],
  ])("%s", (_case, bytes, text) => expect(normalizePlainText("nota.txt", bytes)).toBe(text));

  it.each([
    ["control bytes with no reading", latin(0x81, 0x8d, 0x8f, 0x90, 0x9d, 0xff, "a")],
    ["bytes of a picture", Uint8Array.from({ length: 600 }, (_, i) => (i * 131 + 7) % 256 || 1)],
  ])("%s: a notice instead of noise", (_case, bytes) => {
    expect(() => normalizePlainText("raro.txt", bytes)).toThrow(new DocumentNotice(unknownEncodingText));
  });
});
