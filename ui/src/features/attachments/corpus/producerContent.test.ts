import { readFileSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { extractDocumentText } from "../extraction";
import { extractPdfText, ProtectedPdfError } from "../pdf";
import { nodePdfLibrary } from "../testFiles";

// What the word counts of wordRecall.test.ts cannot show: text that must be absent, characters
// that must come through whole, and what goes where.
const folder = `${dirname(fileURLToPath(import.meta.url))}/`;
const fileOf = (name: string) => new Blob([readFileSync(folder + name)]);
const read = (name: string) =>
  name.endsWith(".pdf") ? extractPdfText(fileOf(name), nodePdfLibrary) : extractDocumentText({ name, file: fileOf(name) });
const reunionNotes = [
  "a la conserjería.\n\nEl importe se repartirá según el coeficiente de cada vivienda, en dos plazos iguales.\n\n" +
    "La conserjería atiende de lunes a viernes",
];

describe("documents of real producers read right", () => {
  it.each([
    [
      "contrato-libreoffice.docx",
      [
        "Segunda. La renta mensual será de ciento novecientos cincuenta euros,",
        "\n\nDato clave: el 38 % de la renta se destina a gastos de comunidad.\n\n",
        "\n\nComentario: Revisar la cifra con la propietaria antes de firmar.",
      ],
      ["Cláusula suprimida", "renuncia expresamente", "veinte", "right", "635"],
    ],
    [
      "tarifa-libreoffice.rtf",
      [
        "Tarifa de precios — campaña de otoño\n",
        "\n• Aceite de oliva virgen extra: 4,85 € por kilogramo,",
        "de 9–14 h y de 17–20 h",
        "\nProducto\tUnidades\tImporte\nAceite\t120\t582,00 €\n",
        "septiembre: −1.138,82 € (importe",
      ],
      ["Times New Roman", "Normal;", "Heading", "LibreOffice", "?", "\u0080"],
    ],
    ["inventario-hoja.csv", ["A-101;Jamón ibérico de bellota;Almacén central;14;389,00 €;"], ["\r"]],
    ["aviso-utf16.txt", ["Aviso a los vecinos de la comunidad\n\nEl próximo lunes"], ["\ufeff"]],
    [
      "codigo-docx.docx",
      [
        "std::vector<int> v; y se recorre",
        "La condición if (x < 10 && y > 2) comprueba",
        "se escribe &lt;b&gt; en lugar de <b>, y el signo & se escribe &amp;.",
        "Comparaciones: a<b y c>d; la flecha -> y el operador <=> también",
        "fuera de rango se deja como está: &#1114112; y también &#x110000;.",
        "template <typename T> T maximo(T a, T b) { return a > b ? a : b; }",
      ],
      [],
    ],
    [
      "etiquetas-html-to-docx.docx",
      [
        "etiquetas como <titulo> y </titulo>; el editor",
        "se usa la entidad &lt;, y para el mayor que, &gt;.",
        "si el total es < 100 y el descuento > 5, el envío es gratuito para Señores & Señoras.",
        "for (int i = 0; i < n; i++) { suma += precio[i]; }",
        "Vector<String> nombres;",
        "Map<String, Integer> cuentas;",
        "<=\tmenor o igual",
      ],
      [],
    ],
    ["reunion-pandoc.rtf", reunionNotes, ["\u00a0"]],
    ["reunion-abiword.rtf", reunionNotes, ["\u00a0"]],
    [
      "privacidad-pango.pdf",
      ["comunidad de regantes", "datos personales", "se conservan", "imprescindible", "facturación", "tratamiento", "portabilidad", "la información."],
      ["\u00ad", "comuni dad", "perso nales"],
    ],
    ["privacidad-qpdf-abierto.pdf", ["máxima confidencialidad", "proporcionadas"], ["\u00ad"]],
    // Text files saved by older editors, in the encodings they wrote.
    ["aviso-shiftjis.txt", ["マンション管理組合からのお知らせ\n来週の月曜日に"], ["ƒ}ƒ", "\u0081"]],
    ["pedido-gb18030.txt", ["采购订单说明\n请在本月二十日之前"], ["²É¹º"]],
    ["junta-macroman.txt", ["Encarnación, día 14", "18,40 € por vivienda; el señor Muñoz"], ["—n", "d’a"]],
    ["menu-latin9.txt", ["coûte 18,40 €. Šárka", "Œnologie"], ["¤", "¼", "¦"]],
    ["junta-utf16le.txt", ["asciende a 18,40 € por vivienda"], ["¬", "\u0000"]],
  ])("%s", async (name, present, absent) => {
    const text = await read(name);
    for (const piece of present) expect(text).toContain(piece);
    for (const piece of [...absent, "\ufffd"]) expect(text).not.toContain(piece);
  });

  it("a PDF that needs a password says so; one with an empty password reads", async () => {
    await expect(read("privacidad-qpdf-contrasena.pdf")).rejects.toBeInstanceOf(ProtectedPdfError);
    expect(await read("privacidad-qpdf-abierto.pdf")).toBe(await read("privacidad-pango.pdf"));
  });

  it("the comment follows the whole body", async () => {
    const text = await read("contrato-libreoffice.docx");
    expect(text.indexOf("Comentario:")).toBeGreaterThan(text.indexOf("Y en prueba de conformidad"));
    expect(text.match(/Dato clave/g)).toHaveLength(1);
  });
});
