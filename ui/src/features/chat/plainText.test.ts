import { describe, expect, it } from "vitest";
import { toPlainText } from "./plainText";

describe("toPlainText", () => {
  it.each([
    ["emphasis, strong, strike and code markers go", "Es **muy** _bueno_ y *rapido*, ~~no~~ `x`.", "Es muy bueno y rapido, no x."],
    ["links are written out, images become their alt text", "Ver [docs](https://a.b/c) y ![logo](http://h/i.png)", "Ver docs (https://a.b/c) y logo"],
    ["an asterisk inside a word stays", "2*3*4 y a*b", "2*3*4 y a*b"],
    ["escapes lose their backslash", "1\\. no es lista \\*ni esto\\*", "1. no es lista *ni esto*"],
    ["headings lose marks and indentation", "   ## Titulo **fuerte**", "Titulo fuerte"],
    ["a quote loses one level only", "> > dentro", "> dentro"],
    ["bullets with emphasis", "* uno *dos*\n  - anidado", "• uno dos\n  • anidado"],
    ["task items drop their state", "- [x] hecho\n- [ ] pendiente", "• hecho\n• pendiente"],
    ["numbered items keep their marker as written", "3)  tercero **b**", "3)  tercero b"],
    ["a thematic break alone gives nothing", "---", ""],
    ["thematic breaks become blank lines", "a\n\n***\n\nb", "a\n\nb"],
    ["CR LF and CR become line feeds", "a\r\nb\rc", "a\nb\nc"],
    [
      "a table becomes padded columns",
      "| Modelo | RAM |\n|:---|---:|\n| qwen | 8 GB |\nfin",
      "Modelo  RAM\nqwen    8 GB\nfin",
    ],
    ["missing cells are padded empty", "| a | bb | c |\n|---|---|---|\n| x | y |", "a  bb  c\nx  y"],
    ["a one-column separator is no table", "| a |\n| --- |\n| b |", "| a |\n| --- |\n| b |"],
    [
      "a fenced block is verbatim without its fences; trailing spaces and blank runs still shrink",
      "```js\nconst a = **1**;   \n\n\n\nfin\n```",
      "const a = **1**;\n\nfin",
    ],
    ["an unclosed fence keeps the rest verbatim", "texto **b**\n```\n*x*\n- y", "texto b\n*x*\n- y"],
    ["indented code is prose", "a\n    **x**", "a\n    x"],
    ["nothing in, nothing out", "  \n \n", ""],
  ])("%s", (_name, input, expected) => {
    expect(toPlainText(input)).toBe(expected);
  });
});
