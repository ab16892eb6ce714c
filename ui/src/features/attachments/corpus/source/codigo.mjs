// npm docx: a note on code and markup, with text that holds "<", ">", "&" and references written out.
import process from "node:process";
import { writeFileSync } from "node:fs";
import { Document, Packer, Paragraph, TextRun, HeadingLevel } from "docx";

const code = (text) => new TextRun({ text, font: "Courier New" });
const para = (...runs) => new Paragraph({ children: runs.map((r) => (typeof r === "string" ? new TextRun(r) : r)) });
const doc = new Document({
  sections: [
    {
      children: [
        new Paragraph({ text: "Notas de la revisión de código", heading: HeadingLevel.HEADING_1 }),
        para("En C++ se declara un vector de enteros así: ", code("std::vector<int> v;"), " y se recorre con un bucle."),
        para("La condición ", code("if (x < 10 && y > 2)"), " comprueba los dos límites a la vez."),
        para("En HTML, para mostrar una etiqueta se escribe &lt;b&gt; en lugar de <b>, y el signo & se escribe &amp;."),
        para("Comparaciones: a<b y c>d; la flecha -> y el operador <=> también aparecen."),
        para("Una referencia fuera de rango se deja como está: &#1114112; y también &#x110000;."),
        code("template <typename T> T maximo(T a, T b) { return a > b ? a : b; }"),
      ].map((p) => (p instanceof Paragraph ? p : para(p))),
    },
  ],
});
writeFileSync(process.argv[2], await Packer.toBuffer(doc));
