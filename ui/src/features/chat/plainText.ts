import { dropBlanksBeforeLineFeeds } from "../../lib/blanks";

/**
 * The plain text of a Markdown answer, for the clipboard: no emphasis markers, links written out,
 * tables as padded columns, bullets as "•", backtick-fenced code verbatim. Never fails.
 */
export function toPlainText(text: string): string {
  const lines = text.replace(/\r\n/g, "\n").replace(/\r/g, "\n").split("\n");
  const out: string[] = [];
  let inFence = false;
  let prose: string[] = [];
  for (const line of lines) {
    if (/^\s*```/.test(line)) {
      out.push(...plainTextLines(prose));
      prose = [];
      inFence = !inFence;
    } else if (inFence) {
      out.push(line);
    } else {
      prose.push(line);
    }
  }
  out.push(...plainTextLines(prose));
  return dropBlanksBeforeLineFeeds(out.join("\n"))
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** Prose lines: tables become padded columns, every other line goes through `plainTextLine`. */
export function plainTextLines(lines: string[]): string[] {
  const out: string[] = [];
  let index = 0;
  while (index < lines.length) {
    const line = lines[index];
    if (isTableRow(line) && index + 1 < lines.length && isTableSeparator(lines[index + 1])) {
      const rows = [tableCells(line)];
      index += 2;
      while (index < lines.length && isTableRow(lines[index]) && !isTableSeparator(lines[index])) {
        rows.push(tableCells(lines[index]));
        index += 1;
      }
      out.push(...padTableColumns(rows));
    } else {
      out.push(plainTextLine(line));
      index += 1;
    }
  }
  return out;
}

/** The cells of a table line (none without a "|"), trimmed and without inline markers. */
export function tableCells(line: string): string[] {
  let trimmed = line.trim();
  if (!trimmed.includes("|")) return [];
  if (trimmed.startsWith("|")) trimmed = trimmed.slice(1);
  if (trimmed.endsWith("|")) trimmed = trimmed.slice(0, -1);
  return trimmed.split("|").map((cell) => stripInlineMarkdown(cell.trim()));
}

export function isTableRow(line: string): boolean {
  return tableCells(line).length > 1;
}

export function isTableSeparator(line: string): boolean {
  const cells = tableCells(line);
  return cells.length > 1 && cells.every((cell) => /^:?-{3,}:?$/.test(cell.replace(/\s/g, "")));
}

/** Rows as columns padded to their widest cell, joined by two spaces, without trailing spaces. */
export function padTableColumns(rows: string[][]): string[] {
  const columns = Math.max(0, ...rows.map((row) => row.length));
  const widths = Array.from({ length: columns }, (_, column) =>
    Math.max(0, ...rows.map((row) => (row[column] ?? "").length)),
  );
  return rows.map((row) =>
    widths
      .map((width, column) => (row[column] ?? "").padEnd(width, " "))
      .join("  ")
      .trimEnd(),
  );
}

/** One prose line; the first matching rule wins. Indentation is the line's leading white space. */
export function plainTextLine(line: string): string {
  const trimmed = line.trim();
  if (trimmed === "") return "";
  if (/^#{1,6}\s/.test(trimmed)) return stripInlineMarkdown(trimmed.replace(/^#{1,6}\s+/, ""));
  const indentation = /^\s*/.exec(line)![0];
  const quote = /^\s*> ?(.*)$/.exec(line);
  if (quote) return indentation + stripInlineMarkdown(quote[1]);
  const task = /^\s*[-*+]\s+\[[ xX]\]\s+(.*)$/.exec(line);
  if (task) return `${indentation}• ${stripInlineMarkdown(task[1])}`;
  const bullet = /^\s*[-*+]\s+(.*)$/.exec(line);
  if (bullet) return `${indentation}• ${stripInlineMarkdown(bullet[1])}`;
  const numbered = /^\s*(\d+[.)]\s+)(.*)$/.exec(line);
  if (numbered) return indentation + numbered[1] + stripInlineMarkdown(numbered[2]);
  if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(trimmed)) return "";
  return indentation + stripInlineMarkdown(trimmed);
}

/** Removes inline Markdown: images to alt text, links written out, markers and escapes dropped. */
export function stripInlineMarkdown(text: string): string {
  return text
    .replace(/!\[([^\]]*)\]\(([^)]+)\)/g, "$1")
    .replace(/\[([^\]]+)\]\(([^)]+)\)/g, "$1 ($2)")
    .replace(/~~([^~]+)~~/g, "$1")
    .replace(/`([^`\n]+)`/g, "$1")
    .replace(/(\*\*|__)([\s\S]*?)\1/g, "$2")
    .replace(/(^|[\s([{])\*([^*\n]+)\*(?=[\s\]).,;:!?}]|$)/g, "$1$2")
    .replace(/(^|[\s([{])_([^_\n]+)_(?=[\s\]).,;:!?}]|$)/g, "$1$2")
    .replace(/\\([\\`*_{}[\]()#+\-.!|>])/g, "$1")
    .trim();
}
