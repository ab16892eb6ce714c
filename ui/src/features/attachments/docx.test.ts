import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { decodeXmlEntities, docxXmlToText, extractDocxText } from "./docx";
import { inflateBytes, InflateLimitError } from "./inflate";
import { decodeTextBytes } from "./textBytes";
import { docxArchive, docxBody, fileOf, zipArchive } from "./testFiles";
import { readZipEntries, zipEntryUnreadableText, zipTableMissingText } from "./zip";

const docx = (parts: Record<string, string>, method = 8) => fileOf("informe.docx", docxArchive(parts, method));

describe("readZipEntries", () => {
  it("reads stored and deflated entries in directory order, leaves out folders and other methods", async () => {
    const entries = await readZipEntries(
      zipArchive([
        { name: "b.txt", data: "deflated", method: 8 },
        { name: "dir/", data: "", method: 0 },
        { name: "a.txt", data: "stored", method: 0 },
        { name: "c.bin", data: "bzip2", method: 12 },
      ]),
    );
    expect([...entries.keys()]).toEqual(["b.txt", "a.txt"]);
    expect(decodeTextBytes(entries.get("b.txt")!)).toBe("deflated");
    expect(decodeTextBytes(entries.get("a.txt")!)).toBe("stored");
  });

  it("ends the directory walk at a wrong signature without failing", async () => {
    const bytes = zipArchive([
      { name: "one.txt", data: "1" },
      { name: "two.txt", data: "2" },
    ]);
    const view = new DataView(bytes.buffer);
    const directory = view.getUint32(bytes.length - 22 + 16, true);
    const second = directory + 46 + "one.txt".length;
    view.setUint32(second, 0x12345678, true);
    expect([...(await readZipEntries(bytes)).keys()]).toEqual(["one.txt"]);
  });

  // Each case corrupts one field of a valid two-entry archive.
  const lying: [string, (view: DataView, size: number, directory: number) => void, string][] = [
    ["no end record", (v, size) => v.setUint32(size - 22, 0, true), zipTableMissingText],
    ["directory offset past the end", (v, size) => v.setUint32(size - 22 + 16, size + 100, true), zipTableMissingText],
    [
      "directory entry cut by the end of the file",
      (v, size) => {
        v.setUint32(size - 30, 0x02014b50, true);
        v.setUint32(size - 22 + 16, size - 30, true);
      },
      zipTableMissingText,
    ],
    ["local header not where the directory points", (v, _s, dir) => v.setUint32(dir + 42, 3, true), zipEntryUnreadableText],
    ["local header offset past the end", (v, _s, dir) => v.setUint32(dir + 42, 0xfffffff0, true), zipEntryUnreadableText],
    ["compressed size past the end", (v, _s, dir) => v.setUint32(dir + 20, 0x7fffffff, true), zipEntryUnreadableText],
    ["local name length past the end", (v) => v.setUint16(26, 0xffff, true), zipEntryUnreadableText],
  ];
  it.each(lying)("fails with the archive's text, never a RangeError: %s", async (_case, corrupt, text) => {
    const bytes = zipArchive([
      { name: "word/document.xml", data: docxBody(["Hola"]) },
      { name: "word/footer1.xml", data: docxBody(["Pie"]) },
    ]);
    const view = new DataView(bytes.buffer);
    corrupt(view, bytes.length, view.getUint32(bytes.length - 22 + 16, true));
    await expect(readZipEntries(bytes)).rejects.toThrow(new Error(text));
  });

  it("fails on a damaged deflate stream", async () => {
    const bytes = zipArchive([{ name: "word/document.xml", data: "x".repeat(500), method: 0 }]);
    new DataView(bytes.buffer).setUint16(8, 8, true);
    new DataView(bytes.buffer).setUint16(bytes.length - 22 - 46 - 17 + 10, 8, true);
    await expect(readZipEntries(bytes)).rejects.toThrow();
  });

  it("counts an entry that inflates beyond 64 MiB as unreadable", async () => {
    const bomb = new Uint8Array(deflateRawSync(new Uint8Array(64 * 1024 * 1024 + 1)));
    const bytes = zipArchive([{ name: "word/document.xml", data: bomb, method: 0 }]);
    const view = new DataView(bytes.buffer);
    view.setUint16(8, 8, true);
    view.setUint16(view.getUint32(bytes.length - 22 + 16, true) + 10, 8, true);
    await expect(readZipEntries(bytes)).rejects.toThrow(new Error(zipEntryUnreadableText));
  }, 60_000);
});

describe("inflateBytes", () => {
  it("stops at the cap and keeps an output of exactly the cap", async () => {
    const data = new Uint8Array(deflateRawSync(new Uint8Array(1000).fill(65)));
    expect((await inflateBytes(data, "deflate-raw", 1000)).length).toBe(1000);
    await expect(inflateBytes(data, "deflate-raw", 999)).rejects.toBeInstanceOf(InflateLimitError);
  });
});

describe("decodeXmlEntities", () => {
  it.each([
    ["&#x41;&#66;&#x1F600;", "AB\u{1F600}"],
    ["&amp;&apos;&gt;&lt;&quot;a&nbsp;b", "&'><\"a b"],
    ["&AMP; &copy; &#xZZ;", "&AMP; &copy; &#xZZ;"],
    ["&amp;lt;", "&lt;"],
  ])("%s", (input, output) => expect(decodeXmlEntities(input)).toBe(output));

  it("fails on a reference that is no code point", () => {
    expect(() => decodeXmlEntities("&#x110000;")).toThrow(RangeError);
  });
});

describe("docxXmlToText", () => {
  it("puts table rows on their own lines with tab-separated cells", () => {
    const row = (a: string, b: string) =>
      `<w:tr><w:tc><w:p><w:r><w:t>${a}</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>${b}</w:t></w:r></w:p></w:tc></w:tr>`;
    const xml = `<w:body><w:tbl><w:tblPr/>${row("Nombre", "Edad")}${row("Ana", "31")}</w:tbl></w:body>`;
    expect(docxXmlToText(xml)).toBe("Nombre\tEdad\nAna\t31");
    const twoParagraphCell = "<w:tr><w:tc><w:p><w:t>a</w:t></w:p><w:p><w:t>b</w:t></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>";
    expect(docxXmlToText(twoParagraphCell)).toBe("a\n\nb");
  });

  it("turns tabs, breaks and paragraph ends into white space, at most one blank line", () => {
    const xml =
      '<w:p><w:r><w:t>Uno</w:t><w:tab/><w:t>dos</w:t><w:br w:type="page"/><w:t>tres</w:t><w:cr/><w:t>cuatro</w:t></w:r></w:p>' +
      "<w:p></w:p><w:p></w:p><w:p><w:r><w:t>cinco</w:t></w:r></w:p>";
    expect(docxXmlToText(xml)).toBe("Uno\tdos\ntres\ncuatro\n\ncinco");
  });

  it("decodes escaped text that looks like a tag and then removes it as a tag", () => {
    expect(docxXmlToText("<w:p><w:r><w:t>a &lt;b&gt; c &amp;amp; d</w:t></w:r></w:p>")).toBe("a c & d");
  });
});

describe("extractDocxText", () => {
  it("reads the text parts in directory order, stored like deflated, and ignores other parts", async () => {
    const parts = {
      "word/header1.xml": docxBody(["Encabezado"]),
      "word/document.xml": docxBody(["Cuerpo uno", "Cuerpo dos"]),
      "word/styles.xml": docxBody(["estilos"]),
      "WORD/FOOTER2.XML": docxBody(["Pie"]),
      "word/footnotes.xml": docxBody(["Nota"]),
    };
    const expected = "Encabezado\n\nCuerpo uno\n\nCuerpo dos\n\nPie\n\nNota";
    expect(await extractDocxText(docx(parts, 8))).toBe(expected);
    expect(await extractDocxText(docx(parts, 0))).toBe(expected);
  });

  it("reads windows-1252 parts that are not UTF-8", async () => {
    const body = new Uint8Array([...new TextEncoder().encode("<w:p><w:t>Espa"), 0xf1, 0x61, ...new TextEncoder().encode("</w:t></w:p>")]);
    const file = fileOf("a.docx", zipArchive([{ name: "word/document.xml", data: body }]));
    expect(await extractDocxText(file)).toBe("España");
  });

  it("fails on a file that is not a ZIP archive", async () => {
    await expect(extractDocxText(fileOf("falso.docx", "esto no es un zip, solo texto"))).rejects.toThrow(
      new Error("No se encontro la tabla ZIP del documento DOCX."),
    );
  });
});
