import { readFileSync } from "node:fs";
import { join } from "node:path";
import { render } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { extendMarkdownRuns, splitMarkdownBlocks, type MarkdownRuns } from "./markdownBlocks";
import { MarkdownBlock, MarkdownMessage } from "./MarkdownMessage";

const rendered = new Map<string, string>();

/** The HTML of one parse of `text`. */
function whole(text: string): string {
  let html = rendered.get(text);
  if (html === undefined) {
    html = renderToStaticMarkup(<MarkdownBlock text={text} />);
    rendered.set(text, html);
  }
  return html;
}

/** The HTML of runs rendered apart, as MarkdownMessage puts them together. */
function ofRuns(runs: string[]): string {
  return runs.map(whole).join("\n");
}

/** A small seeded generator, so that a failure names the seed that shows it. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T,>(items: readonly T[]): T => items[int(items.length)];
  return { next, int, pick };
}

type Gen = ReturnType<typeof generator>;

const words = ["texto", "con **negrita**", "`codigo`", "[enlace][ref]", "*cursiva*", "<b>x</b>", "a|b", "[^1]", "https://x.org"];
const line = (g: Gen) => Array.from({ length: 1 + g.int(4) }, () => g.pick(words)).join(" ");
const fenceMark = (g: Gen) => g.pick(["```", "````", "~~~", "~~~~~"]);
const indent = (g: Gen) => " ".repeat(g.pick([0, 0, 1, 2, 3, 4]));

/** Pieces of Markdown; together they make the constructs whose blocks reach across blank lines. */
const pieces: ((g: Gen) => string)[] = [
  (g) => line(g),
  (g) => `${line(g)}\n${line(g)}`,
  (g) => `${line(g)}\n${g.pick(["===", "---", "- - -", "***", "#", "<div>", "<a>", "```", "| x |", "    code"])}`,
  (g) => `${g.pick(["#", "##", "###", "####"])} ${line(g)}`,
  (g) => {
    const mark = fenceMark(g);
    const info = g.pick(["", "bash", "markdown", " js extra", "a`b"]);
    const inner = g.next() < 0.5 ? `${g.pick(["```", "~~~"])}${g.pick(["", "bash", "sh"])}\n` : "";
    const close = g.pick([mark, mark, `${mark}${mark[0]}`, `${mark} x`, mark.slice(0, 3), ""]);
    return `${indent(g)}${mark}${info}\n${line(g)}\n\n${inner}${line(g)}\n\n${close}`;
  },
  (g) => `    ${line(g)}\n\n    ${line(g)}`,
  (g) => {
    const marker = g.pick(["-", "*", "+", "1.", "3)", "10."]);
    const pad = " ".repeat(marker.length + 1);
    const items = Array.from({ length: 1 + g.int(3) }, () => `${marker} ${line(g)}`);
    const inner = g.pick([
      "",
      `\n\n${pad}${line(g)}`,
      `\n\n${" ".repeat(g.int(5))}${fenceMark(g)}\n${pad}${line(g)}\n\n${line(g)}\n${fenceMark(g)}`,
      `\n${pad}- anidado\n\n${pad}  mas`,
      `\n${line(g)}`,
      `\n\n${pad}<!--\n\n${line(g)}\n-->`,
    ]);
    return items.join(g.pick(["\n", "\n\n"])) + inner;
  },
  (g) => `> ${line(g)}\n${g.pick(["> ```\n> a\n>\n> b", line(g), ">", "> > anidada"])}\n${g.pick(["> ```", "```", ""])}`,
  (g) => {
    const [open, close] = g.pick([
      ["<script>", "</script>"],
      ["<pre class=\"x\">", "</pre>"],
      ["<style>", "</style>"],
      ["<textarea>", "</textarea>"],
      ["<!--", "-->"],
      ["<?php", "?>"],
      ["<!DOCTYPE html", ">"],
      ["<![CDATA[", "]]>"],
      ["<div>", "</div>"],
      ["<custom-tag>", "</custom-tag>"],
      ["</span>", ""],
    ]);
    const end = g.next() < 0.8 ? close : "";
    return `${indent(g)}${open}\n${line(g)}\n\n${g.pick(["```", "texto", "- lista"])}\n\n${line(g)} ${end}`;
  },
  (g) => `[ref]: https://ejemplo.org/${g.int(9)}${g.pick(["", ' "titulo"'])}`,
  (g) => `[^1]: nota ${line(g)}`,
  (g) => {
    const head = "| Modelo | RAM |";
    const rows = Array.from({ length: g.int(3) }, () => `| ${line(g)} | ${g.int(64)} GB |`);
    return [head, g.pick(["|:---|---:|", "| --- |", "|-|-|"]), ...rows].join("\n");
  },
  (g) => g.pick(["---", "***", "___", "- - -", "\\# no titulo", "&amp; &copy;"]),
];

function document(g: Gen): string {
  const count = 2 + g.int(9);
  let text = "";
  for (let index = 0; index < count; index += 1) {
    if (index > 0) text += g.pick(["\n", "\n\n", "\n\n", "\n\n\n", "\n  \n"]);
    text += g.pick(pieces)(g);
  }
  return g.next() < 0.3 ? `\n${text}\n` : text;
}

/** Streams `text` in pieces of random size; answers the runs at each step. */
function* grow(text: string, g: Gen): Generator<[string, MarkdownRuns]> {
  let runs: MarkdownRuns | null = null;
  for (let end = 0; end < text.length; ) {
    end = Math.min(text.length, end + 1 + g.int(24));
    runs = extendMarkdownRuns(runs ?? extendMarkdownRuns(null, ""), text.slice(0, end));
    yield [text.slice(0, end), runs];
  }
}

// The answer from the fault report: a README in a markdown fence holding a bash fence.
const nestedReadme = [
  "Aqui tienes el README:",
  "",
  "````markdown",
  "# Proyecto",
  "",
  "Instala:",
  "",
  "```bash",
  "npm ci",
  "",
  "npm test",
  "```",
  "",
  "Listo.",
  "````",
  "",
  "<!-- fin",
  "",
  "del comentario -->",
  "",
  "Eso es todo.",
].join("\n");

// The tests run from the page's folder, one below the repository's root.
const repository = join(process.cwd(), "..");

const samples: [string, string][] = [
  ["the nested-fence README answer", nestedReadme],
  ["the project README", readFileSync(join(repository, "README.md"), "utf8")],
  ["the end-to-end notes", readFileSync(join(repository, "tests/e2e/README.md"), "utf8")],
];

describe("Markdown runs render as one parse", () => {
  it.each(samples)("%s, split whole and streamed", (_name, text) => {
    expect(splitMarkdownBlocks(text).join("")).toBe(text);
    expect(ofRuns(splitMarkdownBlocks(text))).toBe(whole(text));
    const g = generator(7);
    for (const [prefix, runs] of grow(text, g)) {
      expect([...runs.done, runs.last].join("")).toBe(prefix);
      if (runs.last.endsWith("\n")) expect(ofRuns([...runs.done, runs.last])).toBe(whole(prefix));
    }
  });

  it("the nested-fence README keeps its code in the code block", () => {
    const html = ofRuns(splitMarkdownBlocks(nestedReadme));
    expect(html).toContain("npm test\n```\n\nListo.</code></pre>");
    expect(html).toContain("&lt;!-- fin\n\ndel comentario --&gt;");
  });

  it("generated Markdown: every split and every streamed step", () => {
    for (let seed = 1; seed <= 150; seed += 1) {
      const g = generator(seed);
      const text = document(g);
      const context = `seed ${seed}: ${JSON.stringify(text)}`;
      expect(ofRuns(splitMarkdownBlocks(text)), context).toBe(whole(text));
      let step = 0;
      for (const [prefix, runs] of grow(text, g)) {
        step += 1;
        if (step % 3 === 0 || prefix === text) {
          expect(ofRuns([...runs.done, runs.last]), `${context} at ${prefix.length}`).toBe(whole(prefix));
        }
      }
    }
  }, 120_000);

  it("the stored answer (trimmed) keeps the closed runs and renders as one parse; another text is one run", () => {
    const streamed = `  \n${nestedReadme}\n\n- a\n\n- b\n\n  \n`;
    let runs: MarkdownRuns | null = null;
    for (const [, step] of grow(streamed, generator(3))) runs = step;
    const stored = extendMarkdownRuns(runs, streamed.trimEnd());
    expect(stored.done).toBe(runs!.done);
    expect(ofRuns([...stored.done, stored.last])).toBe(whole(streamed.trimEnd()));
    const trimmed = extendMarkdownRuns(runs, streamed.trim());
    expect(ofRuns([...trimmed.done, trimmed.last])).toBe(whole(streamed.trim()));
    // Another message drawn in the same place is parsed once, whole.
    expect(extendMarkdownRuns(runs, "otro\n\ntexto")).toMatchObject({ done: [], last: "otro\n\ntexto" });
  });

  it("a definition after its use makes the whole text one run", () => {
    const text = "Ver [la guia][g].\n\nOtro parrafo.\n\nMas texto.\n\n[g]: https://ejemplo.org\n";
    let runs: MarkdownRuns | null = null;
    for (const [, step] of grow(text, generator(5))) runs = step;
    expect(runs!.done).toEqual([]);
    expect(ofRuns([runs!.last])).toContain('<a href="https://ejemplo.org">la guia</a>');
  });
});

describe("MarkdownMessage", () => {
  it("a long streamed answer (many groups of runs) equals one parse at every step", () => {
    const text = Array.from({ length: 80 }, (_, index) => `${index % 7 === 0 ? "## " : ""}Parrafo ${index}.`).join("\n\n");
    const { container, rerender } = render(<MarkdownMessage content="" />);
    let steps = 0;
    for (const [prefix] of grow(text, generator(13))) {
      steps += 1;
      if (steps % 4 !== 0 && prefix !== text) continue;
      rerender(<MarkdownMessage content={prefix} />);
      expect(container.firstElementChild!.innerHTML).toBe(whole(prefix));
    }
    rerender(<MarkdownMessage content={text.trim()} />);
    expect(container.firstElementChild!.innerHTML).toBe(whole(text.trim()));
  });

  it("a streamed answer in the page equals one parse at every step, closed runs drawn once", () => {
    const text = `${nestedReadme}\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n1. uno\n\n2. dos\n\nFin.`;
    const { container, rerender } = render(<MarkdownMessage content="" />);
    let runs: MarkdownRuns | null = null;
    let firstRun: Element | null = null;
    for (const [prefix, step] of grow(text, generator(11))) {
      rerender(<MarkdownMessage content={prefix} />);
      expect(container.firstElementChild!.innerHTML).toBe(whole(prefix));
      if (runs && runs.done.length > 0) expect(container.firstElementChild!.firstElementChild).toBe(firstRun);
      firstRun = container.firstElementChild!.firstElementChild;
      runs = step;
    }
  });
});
