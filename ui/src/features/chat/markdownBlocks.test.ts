import { describe, expect, it } from "vitest";
import { extendMarkdownRuns, splitMarkdownBlocks, type MarkdownRuns } from "./markdownBlocks";

describe("splitMarkdownBlocks", () => {
  it.each([
    ["paragraphs split at blank lines", "uno\n\ndos\n\ntres", ["uno\n\n", "dos\n\n", "tres"]],
    ["a list with blank lines stays one run", "1. a\n\n2. b\n\n   mas\n\nfin", ["1. a\n\n2. b\n\n   mas\n\n", "fin"]],
    ["a quote with blank lines stays one run", "> a\n\n> b\n\nx", ["> a\n\n> b\n\n", "x"]],
    ["blank lines inside a fence do not split", "```\na\n\nb\n```\n\nfin", ["```\na\n\nb\n```\n\n", "fin"]],
    ["an open fence keeps the rest", "t\n\n```py\na\n\nb", ["t\n\n", "```py\na\n\nb"]],
    ["definitions keep the text whole", "[a]: http://x\n\n[b][a]\n\nc", ["[a]: http://x\n\n[b][a]\n\nc"]],
    ["empty text", "", [""]],
  ])("%s", (_name, text, blocks) => {
    expect(splitMarkdownBlocks(text)).toEqual(blocks);
    expect(splitMarkdownBlocks(text).join("")).toBe(text);
  });
});

describe("extendMarkdownRuns", () => {
  const answer =
    "## Uno\n\nTexto con `codigo`.\n\n- a\n\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n```js\nconst a = 1;\n\nfin\n```\n\nCierre [ref].\n\n[ref]: http://x\n\nMas.";

  it("growing an answer piece by piece gives the runs of splitting it whole", () => {
    let runs: MarkdownRuns | null = null;
    for (let end = 1; end <= answer.length; end += 3) {
      const text = answer.slice(0, end);
      const next: MarkdownRuns = extendMarkdownRuns(runs, text);
      expect([...next.done, next.last]).toEqual(splitMarkdownBlocks(text));
      if (runs && next.done.length === runs.done.length) expect(next.done).toBe(runs.done);
      runs = next;
    }
  });

  it("a text that is not a continuation is split afresh", () => {
    const first = extendMarkdownRuns(null, "uno\n\ndos\n\ntres");
    expect(extendMarkdownRuns(first, "otro\n\ntexto")).toEqual({ text: "otro\n\ntexto", done: ["otro\n\n"], last: "texto" });
  });
});
