import { describe, expect, it } from "vitest";
import { splitMarkdownBlocks } from "./markdownBlocks";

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
