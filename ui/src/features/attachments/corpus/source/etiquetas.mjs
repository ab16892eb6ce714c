// html-to-docx: an HTML page about markup, with "<", ">" and "&" in text, code, a list and a table.
import process from "node:process";
import { readFileSync, writeFileSync } from "node:fs";
import HTMLtoDOCX from "html-to-docx";
writeFileSync(process.argv[3], await HTMLtoDOCX(readFileSync(process.argv[2], "utf8"), null, { lang: "es-ES" }));
