/**
 * Splits Markdown into runs of top-level blocks that render alike whether parsed apart or together,
 * so that a growing answer re-parses only its last run. A run ends at a blank line outside a code
 * fence when the next line starts a new block at the left margin; never before an indented line,
 * a list item or a quote line (they may continue the list or quote above). The runs joined give
 * the text back unchanged. Text holding link-reference or footnote definitions is one run, because
 * a definition reaches across blocks.
 */
export function splitMarkdownBlocks(text: string): string[] {
  if (/^ {0,3}\[[^\]]+\]:/m.test(text)) return [text];
  const blocks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let previousBlank = false;
  let position = 0;
  while (position < text.length) {
    const end = text.indexOf("\n", position);
    const lineEnd = end === -1 ? text.length : end;
    const line = text.slice(position, lineEnd);
    const fenceMatch = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence === null) {
      if (previousBlank && position > start && startsNewBlock(line)) {
        blocks.push(text.slice(start, position));
        start = position;
      }
      if (fenceMatch) fence = fenceMatch[1];
    } else if (fenceMatch && fenceMatch[1][0] === fence[0] && fenceMatch[1].length >= fence.length) {
      fence = null;
    }
    previousBlank = fence === null && line.trim() === "";
    position = end === -1 ? text.length : end + 1;
  }
  if (start < text.length || blocks.length === 0) blocks.push(text.slice(start));
  return blocks;
}

function startsNewBlock(line: string): boolean {
  if (line.trim() === "") return false;
  if (/^\s/.test(line)) return false;
  if (/^(?:[-*+]|\d+[.)])(?:\s|$)/.test(line)) return false;
  if (line.startsWith(">")) return false;
  return true;
}

/** The runs of a text and the text they were split from. */
export interface MarkdownRuns {
  text: string;
  /** Every run but the last; the same array as before while no run has been completed. */
  done: string[];
  last: string;
}

/**
 * The runs of `text`, reusing those of `previous` when `text` only grows it: the finished runs stay
 * as they were (the same array while none was added) and only the last run is split again.
 */
export function extendMarkdownRuns(previous: MarkdownRuns | null, text: string): MarkdownRuns {
  if (previous && previous.done.length > 0 && text.startsWith(previous.text)) {
    const offset = previous.text.length - previous.last.length;
    const rest = text.slice(offset);
    if (!/^ {0,3}\[[^\]]+\]:/m.test(rest)) {
      const runs = splitMarkdownBlocks(rest);
      const last = runs.pop()!;
      const done = runs.length === 0 ? previous.done : [...previous.done, ...runs];
      return { text, done, last };
    }
  }
  const runs = splitMarkdownBlocks(text);
  const last = runs.pop()!;
  const unchanged = previous !== null && runs.length === 0 && previous.done.length === 0;
  return { text, done: unchanged ? previous.done : runs, last };
}
