// pdfkit: a justified notice in its standard Helvetica (WinAnsi, no embedded font), two columns,
// with accents, the euro sign and a page footer.
import process from "node:process";
import { createWriteStream } from "node:fs";
import PDFDocument from "pdfkit";

const doc = new PDFDocument({ size: "A5", margin: 40, info: { Title: "Horario de la biblioteca" } });
doc.pipe(createWriteStream(process.argv[2]));
doc.font("Helvetica-Bold").fontSize(14).text("Horario de verano de la biblioteca municipal");
doc.moveDown(0.5).font("Helvetica").fontSize(10);
doc.text(
  "Del uno de julio al treinta y uno de agosto, la biblioteca abre de lunes a viernes de nueve de la mañana " +
    "a dos de la tarde. La sala de estudio permanece abierta también los sábados por la mañana, con acceso " +
    "libre para las personas socias. El préstamo de libros y películas se amplía a cuatro semanas, y la " +
    "renovación puede pedirse por teléfono o en el mostrador de información.",
  { align: "justify", columns: 2, columnGap: 14 },
);
doc.moveDown();
doc.font("Helvetica-Oblique").text("La cuota anual de socio es de 12,50 € y da derecho a la reserva de salas.");
doc.font("Helvetica").fontSize(8).text("Ayuntamiento de Valdeluz · Concejalía de Cultura", 40, 540, { align: "center" });
doc.end();
