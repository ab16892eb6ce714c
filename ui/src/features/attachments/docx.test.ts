import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { decodeXmlEntities, docxXmlToText, extractDocxText } from "./docx";
import { inflateBytes, InflateLimitError } from "./inflate";
import { decodeTextBytes } from "./textBytes";
import { docxArchive, docxBody, fileOf, zipArchive } from "./testFiles";
import {
  readZipDirectory,
  readZipEntry,
  zipEntriesOverlapText,
  zipEntryUnreadableText,
  zipTableMissingText,
  zipTotalOutputCap,
  zipTotalTooLargeText,
} from "./zip";

const docx = (parts: Record<string, string>, method = 8) => fileOf("informe.docx", docxArchive(parts, method));

/** Every readable entry of an archive, by name, in directory order. */
async function readZipEntries(bytes: Uint8Array, allowance = { remaining: zipTotalOutputCap }) {
  const entries = new Map<string, Uint8Array>();
  for (const entry of readZipDirectory(bytes)) {
    const data = await readZipEntry(entry, allowance);
    if (data) entries.set(entry.name, data);
  }
  return entries;
}

/** Points the directory entry `index` of an archive at the local header of entry `target`. */
function pointEntryAt(bytes: Uint8Array, index: number, target: number): void {
  const view = new DataView(bytes.buffer);
  let position = view.getUint32(bytes.length - 22 + 16, true);
  const offsets: number[] = [];
  for (let n = 0; n <= Math.max(index, target); n++) {
    offsets.push(position);
    position += 46 + view.getUint16(position + 28, true);
  }
  const targetRecord = offsets[target];
  for (const field of [10, 20]) view.setUint32(offsets[index] + field, view.getUint32(targetRecord + field, true), true);
  view.setUint32(offsets[index] + 42, view.getUint32(targetRecord + 42, true), true);
}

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

  it("rejects entries that share a local header or whose data overlap, before inflating any", async () => {
    const parts = [
      { name: "word/document.xml", data: docxBody(["Hola"]) },
      { name: "word/header1.xml", data: docxBody(["Encabezado"]) },
    ];
    const shared = zipArchive(parts);
    pointEntryAt(shared, 1, 0);
    expect(() => readZipDirectory(shared)).toThrow(new Error(zipEntriesOverlapText));

    const overlapping = zipArchive(parts);
    const view = new DataView(overlapping.buffer);
    const directory = view.getUint32(overlapping.length - 22 + 16, true);
    // The first entry's data are said to run into the second entry's local header.
    view.setUint32(directory + 20, view.getUint32(directory + 20, true) + 40, true);
    expect(() => readZipDirectory(overlapping)).toThrow(new Error(zipEntriesOverlapText));
  });

  it("inflates within the archive's allowance and fails with its own text beyond it", async () => {
    const bytes = zipArchive([
      { name: "a.xml", data: "a".repeat(600) },
      { name: "b.xml", data: "b".repeat(600) },
      { name: "c.xml", data: "c".repeat(600), method: 0 },
    ]);
    expect([...(await readZipEntries(bytes, { remaining: 1200 })).keys()]).toEqual(["a.xml", "b.xml", "c.xml"]);
    await expect(readZipEntries(bytes, { remaining: 1199 })).rejects.toThrow(new Error(zipTotalTooLargeText));
  });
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
    ["fuera de rango: &#1114112; &#x110000; &#99999999999999999999999; &#x10FFFF;", "fuera de rango: &#1114112; &#x110000; &#99999999999999999999999; \u{10FFFF}"],
  ])("%s", (input, output) => expect(decodeXmlEntities(input)).toBe(output));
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

  const run = (text: string) => `<w:r><w:t xml:space="preserve">${text}</w:t></w:r>`;
  const mark = (type: string) => `<w:r><w:fldChar w:fldCharType="${type}"/></w:r>`;
  const code = (text: string) => `<w:r><w:instrText xml:space="preserve">${text}</w:instrText></w:r>`;
  const field = (instruction: string, result: string) =>
    `${mark("begin")}${instruction}${mark("separate")}${run(result)}${mark("end")}`;
  it.each([
    ["a page number in a footer", `<w:p>${run("Pagina ")}${field(code(" PAGE "), "3")}${run(" de 9")}</w:p>`, "Pagina 3 de 9"],
    ["a field without a result", `<w:p>${run("Indice")}${mark("begin")}${code(' XE "indice" ')}${mark("end")}</w:p>`, "Indice"],
    [
      "a field inside another field's code",
      `<w:p>${mark("begin")}${code(" IF ")}${field(code(" MERGEFIELD Genero "), "F")}${code(' = "F" "Estimada" "Estimado" ')}` +
        `${mark("separate")}${run("Estimada")}${mark("end")}${run(" Ana")}</w:p>`,
      "Estimada Ana",
    ],
    ["a result over two paragraphs", `<w:p>${mark("begin")}${code(" TOC ")}${mark("separate")}${run("Uno")}</w:p><w:p>${run("Dos")}${mark("end")}</w:p>`, "Uno\n\nDos"],
    ["a simple field", `<w:p><w:fldSimple w:instr=" NUMPAGES > 1 ">${run("12")}</w:fldSimple><w:fldSimple w:instr="DATE"/></w:p>`, "12"],
    ["field code outside any field", `<w:p>${code("PAGE")}${run("texto")}</w:p>`, "texto"],
    ["a field left open keeps the text after it", `<w:p>${mark("begin")}${code("PAGE")}${run("sigue")}</w:p>`, "sigue"],
    ["marks in single quotes", `<w:p><w:fldChar w:fldCharType='begin'/>${run("codigo")}<w:fldChar w:fldCharType='end'/>${run("fin")}</w:p>`, "fin"],
  ])("field: %s", (_case, xml, text) => expect(docxXmlToText(xml)).toBe(text));

  const p = (...runs: string[]) => `<w:p>${runs.join("")}</w:p>`;
  const r = (text: string) => `<w:r><w:t>${text}</w:t></w:r>`;
  const box = (text: string) => `<w:txbxContent>${p(r(text))}</w:txbxContent>`;
  it.each([
    [
      "a changed amount: deleted text goes, inserted text stays",
      p(r("ciento "), '<w:del w:id="1" w:author="A"><w:r><w:delText>veinte</w:delText></w:r></w:del>', '<w:ins w:id="2"><w:r><w:t>novecientos</w:t></w:r></w:ins>', r(" euros")),
      "ciento novecientos euros",
    ],
    [
      "a deleted paragraph, its mark deleted too",
      p('<w:pPr><w:rPr><w:del w:id="3" w:author="A"/></w:rPr></w:pPr><w:del w:id="4"><w:r><w:t>Clausula suprimida</w:t></w:r></w:del>') + p(r("Sigue")),
      "Sigue",
    ],
    ["moved text is read where it went", p(r("a "), "<w:moveFrom><w:r><w:t>b </w:t></w:r></w:moveFrom>", r("c"), "<w:moveTo><w:r><w:t> b</w:t></w:r></w:moveTo>"), "a c b"],
    [
      "a text box: one branch of its alternate content, no layout numbers",
      p(
        r("Antes"),
        '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor><wp:positionH><wp:align>right</wp:align></wp:positionH>',
        `<wp:positionV><wp:posOffset>635</wp:posOffset></wp:positionV><wps:txbx>${box("Dato clave: el 38 %")}</wps:txbx></wp:anchor></w:drawing></mc:Choice>`,
        `<mc:Fallback><w:pict><v:textbox>${box("Dato clave: el 38 %")}</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>`,
        r("despues"),
      ),
      "Antes\n\nDato clave: el 38 %\n\ndespues",
    ],
    [
      "alternate content inside the branch read",
      "<mc:AlternateContent><mc:Choice><mc:AlternateContent><mc:Choice>" + r("a") + "</mc:Choice><mc:Fallback>" + r("b") +
        "</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback>" + r("c") + "</mc:Fallback></mc:AlternateContent>" + r("d"),
      "ad",
    ],
    ["only text elements give text", p("<w:r><w:instrText>PAGE</w:instrText><w:delText>x</w:delText><w:t>a</w:t></w:r><wp:posOffset>1286510</wp:posOffset>"), "a"],
    ["an equation's text", p(r("Si "), "<m:oMath><m:r><m:t>x=2</m:t></m:r></m:oMath>"), "Si x=2"],
    [
      "comments, each labelled",
      `<w:comments><w:comment w:id="0" w:author="Luis">${p("<w:r><w:annotationRef/></w:r>", r("Revisar la cifra"))}</w:comment>` +
        `<w:comment w:id="1">${p(r("Uno"))}${p(r("Dos"))}</w:comment></w:comments>`,
      "Comentario: Revisar la cifra\n\nComentario: Uno\n\nDos",
    ],
  ])("%s", (_case, xml, text) => expect(docxXmlToText(xml)).toBe(text));

  it.each([
    ["a&lt;b y c&gt;d", "a<b y c>d"],
    ["x &lt; 10 &amp;&amp; y &gt; 2", "x < 10 && y > 2"],
    ["Vector&lt;int&gt; v;", "Vector<int> v;"],
    ["se escribe &amp;lt;b&amp;gt;", "se escribe &lt;b&gt;"],
    ["a > b", "a > b"],
    ["&lt;/w:t&gt;&lt;w:t&gt;", "</w:t><w:t>"],
    ["fuera de rango: &#1114112;", "fuera de rango: &#1114112;"],
  ])("takes typed text as written: %s", (xml, text) => {
    expect(docxXmlToText(`<w:p><w:r><w:t>${xml}</w:t></w:r></w:p><w:p><w:r><w:t>fin</w:t></w:r></w:p>`)).toBe(`${text}\n\nfin`);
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

  it("inflates only the text parts: an embedded object beyond the inflate cap does not matter", async () => {
    const bytes = zipArchive([
      { name: "word/document.xml", data: docxBody(["Texto corto"]) },
      { name: "word/embeddings/objeto.bin", data: new Uint8Array(64 * 1024 * 1024 + 1) },
      { name: "word/media/roto.png", data: "no es deflate", method: 0 },
    ]);
    const view = new DataView(bytes.buffer);
    let position = view.getUint32(bytes.length - 22 + 16, true);
    for (let n = 0; n < 3; n++) {
      // The last entry claims deflate although its bytes are not.
      if (n === 2) view.setUint16(position + 10, 8, true);
      position += 46 + view.getUint16(position + 28, true);
    }
    expect(await extractDocxText(fileOf("grande.docx", bytes))).toBe("Texto corto");
  }, 60_000);

  it("fails on a bomb whose directory points many text parts at one block", async () => {
    const parts = Array.from({ length: 24 }, (_, n) => ({ name: `word/header${n + 1}.xml`, data: docxBody(["x".repeat(5000)]) }));
    const bytes = zipArchive(parts);
    for (let n = 1; n < parts.length; n++) pointEntryAt(bytes, n, 0);
    await expect(extractDocxText(fileOf("bomba.docx", bytes))).rejects.toThrow(new Error(zipEntriesOverlapText));
  });

  it("fails on a file that is not a ZIP archive", async () => {
    await expect(extractDocxText(fileOf("falso.docx", "esto no es un zip, solo texto"))).rejects.toThrow(
      new Error("No se encontro la tabla ZIP del documento DOCX."),
    );
  });
});
