import { describe, expect, it } from "vitest";
import { cleanExtractedText, textQualityFilter } from "./textQuality";

describe("cleanExtractedText", () => {
  it.each([
    ["a\u0001b\u0085c\u007fd", "a b c d"],
    ["ze\u200Bro\uFEFF wi\u200Cd\u200Dth", "zero width"],
    ["uno \t\r\n\n\n\n dos", "uno\n\n dos"],
    ["a  \t b\tc", "a b\tc"],
    ["  \n borde \n  ", "borde"],
  ])("%j", (input, output) => expect(cleanExtractedText(input)).toBe(output));
});

describe("textQualityFilter", () => {
  const prose = "Informe anual de ventas del año 2024 con resultados por región. ".repeat(4).trim();
  it.each([
    ["23 characters on one line", "abcdefghijk lmnopqrstuv", ""],
    ["24 characters, 12 alphanumerics", "abcdef ghijkl .,;:!?¿¡()", "abcdef ghijkl .,;:!?¿¡()"],
    ["fewer than 12 alphanumerics", "a1 b2 c3 d4 e5\n!!! ??? ...", ""],
    ["two short lines pass", "Hola mundo\nsegunda fila", "Hola mundo\nsegunda fila"],
    ["odd characters above 8 %", "Texto normal con ruido ~~~~ ^^^^ ``` legible", ""],
    ["long text with almost no white space", "x".repeat(177) + " abc", ""],
    ["long prose", prose, prose],
    ["blank after cleaning", " \u0000 \n ", ""],
  ])("%s", (_case, input, output) => expect(textQualityFilter(input)).toBe(output));

  it.each([
    ["Chinese", "本季度上海办事处的销售额比去年同期增长了百分之十二。我们与三家新的经销商签订了合作协议。"],
    ["Japanese", "今期、大阪支店では新しい店舗を二つ開きました。「お客様」の声：分かりやすい！"],
    ["Arabic", "مرحبا بكم في المؤتمر السنوي. تبدأ الجلسة الأولى في الساعة التاسعة صباحا، في القاعة الكبرى."],
    ["Hebrew", "ברוכים הבאים לכנס השנתי. המושב הראשון מתחיל בשעה תשע בבוקר באולם הגדול."],
    ["Greek and Russian", "Καλώς ήρθατε στο ετήσιο συνέδριο.\nДобро пожаловать на ежегодную конференцию."],
    ["Korean", "연례 회의에 오신 것을 환영합니다. 첫 번째 세션은 오전 9시에 시작됩니다."],
    ["a long page of Chinese, without spaces", "本季度上海办事处的销售额比去年同期增长了百分之十二。我们与三家新的经销商签订了合作协议。\n".repeat(20).trim()],
    ["Thai, spaces only between sentences", "การประชุมประจำปีเริ่มเวลาเก้าโมงเช้าที่ห้องประชุมใหญ่ อาหารกลางวันจะเสิร์ฟในสวน".repeat(3)],
    ["Latin with typographic punctuation and symbols", "«Presupuesto» — 18.960 € ± 5 %, según el “acta” nº 3 § 2…"],
    ["a table of contents with dot leaders", "Índice\nIntroducción ............................ 3\nMétodo ................................. 7\nResultados ............................. 12"],
    ["characters outside the Basic Multilingual Plane", "𠮷野家の牛丼は𩸽の定食より安いです。𝔸𝔹ℂ 𝟙𝟚𝟛 のような記号もあります。"],
  ])("keeps prose in any script: %s", (_case, text) => expect(textQualityFilter(text)).toBe(text));

  const soup = "T*[( V L G D G)-262( G H)-262.989( 1 D Q N ¯ Q)-262( V L G D G)-263( O D)]TJ\n";
  it.each([
    ["text operators with kerning numbers", soup.repeat(6)],
    ["a few operators in a short run", "BT /F1 12 Tf 72 712 Td (Hola mundo legible) Tj ET BT /F2 9 Tf (otra) Tj ET"],
    ["object syntax", "endstream endobj 12 0 obj << /Length 13 0 R /Filter /FlateDecode >> 14 0 obj << /Parent 2 0 R >> endobj xref"],
    ["more punctuation than letters and digits", "ab.,;cd:!?ef()-gh[]/ij{}*kl#&=mn%+@op<>|qr!?;"],
    ["control characters above 2 %", "Texto normal y legible que lleva\u0001\u0002 dos bytes de control"],
  ])("drops %s", (_case, text) => expect(textQualityFilter(text)).toBe(""));

  it("keeps prose that mentions an operator or two", () => {
    const text = "El operador Tj escribe una cadena y TJ escribe varias con ajustes entre ellas; ET cierra el bloque de texto.";
    expect(textQualityFilter(text)).toBe(text);
  });
});
