import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

/*
 * A growing answer is rendered in runs of top-level blocks, so that each frame parses only the
 * blocks still open. The split points are the ones the renderer's own parser (the same parser, the
 * same GitHub extensions) finds, never guessed from the text: a run boundary is the first line of a
 * top-level block, where every block before it is closed, so the runs parsed apart render exactly
 * as the whole text parsed at once (the caller puts the line break the renderer writes between two
 * top-level blocks between two runs).
 *
 * Definitions of links and footnotes reach across blocks (a reference may even come before its
 * definition), so a text that may hold one is rendered whole.
 */

const parser = unified().use(remarkParse).use(remarkGfm).freeze();

/** Whether `text` may define a link reference or a footnote (both need "]:"). */
function mayDefine(text: string): boolean {
  return text.includes("]:");
}

/**
 * Where `text` may be cut between its top-level blocks: at a blank line between two blocks, the
 * start of the first blank line after the block before. Blocks that touch are never cut apart (the
 * parser reads a line right after a block otherwise than at the start of a text), and the blank
 * lines go with the later block
 * (at the end of a run they could still belong to the block before: a code block left open in a
 * list item keeps the blank lines that end the text). Indented code is never cut from what follows:
 * the parser reads the next block as if it could still be code (an ordered list not at 1 after it
 * stays paragraph text, even past blank lines).
 */
function blockCuts(text: string): number[] {
  const blocks = parser.parse(text).children;
  const cuts: number[] = [];
  for (let index = 1; index < blocks.length; index += 1) {
    const end = blocks[index - 1].position?.end.offset ?? 0;
    const next = blocks[index].position?.start.offset ?? 0;
    const lineAfter = end > 0 && text[end - 1] === "\n" ? end : text.indexOf("\n", end) + 1;
    if (lineAfter <= 0 || lineAfter >= next || isIndentedCode(text, blocks[index - 1])) continue;
    const lineEnd = text.indexOf("\n", lineAfter);
    if (lineEnd !== -1 && lineEnd < next && text.slice(lineAfter, lineEnd).trim() === "") cuts.push(lineAfter);
  }
  return cuts;
}

function isIndentedCode(text: string, block: { type: string; position?: { start: { offset?: number } } }): boolean {
  if (block.type !== "code") return false;
  const start = block.position?.start.offset ?? 0;
  const lineStart = start === 0 ? 0 : text.lastIndexOf("\n", start - 1) + 1;
  return !/^ {0,3}(?:`{3}|~{3})/.test(text.slice(lineStart, start + 4));
}

/** `text` cut at `starts`, every piece kept. */
function cutAt(text: string, starts: number[]): string[] {
  const runs: string[] = [];
  let from = 0;
  for (const start of starts) {
    if (start <= from) continue;
    runs.push(text.slice(from, start));
    from = start;
  }
  runs.push(text.slice(from));
  return runs;
}

/**
 * The runs of a whole text: one per top-level block.
 * The runs joined give the text back unchanged.
 */
export function splitMarkdownBlocks(text: string): string[] {
  if (mayDefine(text)) return [text];
  return cutAt(text, blockCuts(text));
}

/** The runs of a text and the text they were split from. */
export interface MarkdownRuns {
  text: string;
  /** The closed runs; the same array as before while none has been added. */
  done: string[];
  /** The rest, still open: parsed again whenever the text grows. */
  last: string;
  /** How much of `last` has been looked at for closed blocks (its complete lines). */
  checked: number;
}

/**
 * The runs of `text`, reusing those of `previous`: when `text` grows the previous text, the closed
 * runs stay as they were and only the open rest is looked at, once per completed line (a line still
 * being written may yet change what the line break before it ends). A text met for the first time
 * is one run, and so is any other text (another message in the same place); a text that only drops
 * the end of the open rest keeps the closed runs; the stored answer, trimmed at both ends, is split
 * afresh, so that the runs it shares with the streamed text keep their drawing.
 */
export function extendMarkdownRuns(previous: MarkdownRuns | null, text: string): MarkdownRuns {
  const none = previous !== null && previous.done.length === 0 ? previous.done : [];
  if (previous === null || mayDefine(text)) return { text, done: none, last: text, checked: 0 };
  const offset = previous.text.length - previous.last.length;
  if (text.startsWith(previous.text)) return closeRuns(previous.done, text.slice(offset), text, previous.checked);
  if (previous.text.startsWith(text) && text.length >= offset) {
    const last = text.slice(offset);
    return { text, done: previous.done, last, checked: Math.min(previous.checked, last.length) };
  }
  if (previous.text.trim() !== text) return { text, done: none, last: text, checked: 0 };
  const runs = splitMarkdownBlocks(text);
  const last = runs.pop()!;
  return { text, done: runs.length === 0 ? none : runs, last, checked: last.length };
}

function closeRuns(done: string[], rest: string, text: string, checked: number): MarkdownRuns {
  const complete = rest.lastIndexOf("\n") + 1;
  if (complete <= checked) return { text, done, last: rest, checked };
  const cuts = blockCuts(rest.slice(0, complete));
  if (cuts.length === 0) return { text, done, last: rest, checked: complete };
  // Every block before the last cut is closed: past a blank line nothing reaches back into it.
  const keep = cuts[cuts.length - 1];
  const closed = cutAt(rest.slice(0, keep), cuts.slice(0, -1));
  return { text, done: [...done, ...closed], last: rest.slice(keep), checked: complete - keep };
}
