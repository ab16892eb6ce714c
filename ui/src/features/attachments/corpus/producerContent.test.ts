import { readFileSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { extractDocumentText } from "../extraction";

// What the word counts of wordRecall.test.ts cannot show: text that must be absent, characters
// that must come through whole, and what goes where.
const folder = `${dirname(fileURLToPath(import.meta.url))}/`;
const read = (name: string) => extractDocumentText({ name, file: new Blob([readFileSync(folder + name)]) });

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

  it("the comment follows the whole body", async () => {
    const text = await read("contrato-libreoffice.docx");
    expect(text.indexOf("Comentario:")).toBeGreaterThan(text.indexOf("Y en prueba de conformidad"));
    expect(text.match(/Dato clave/g)).toHaveLength(1);
  });
});
