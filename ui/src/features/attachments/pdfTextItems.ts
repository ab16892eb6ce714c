/** The fields of a PDF.js text item that the line joining reads. */
export interface PdfTextItem {
  str?: unknown;
  transform?: unknown;
  width?: unknown;
  height?: unknown;
  hasEOL?: unknown;
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** A gap wider than this share of the font size separates two words, whatever the font of each. */
const wordGapPerFontSize = 0.15;

const letter = /^\p{L}$/u;
const lowerCaseStart = /^\p{Ll}/u;

/** Whether a line ends in a letter and a hyphen (ASCII or soft); only its last characters are read. */
function endsHyphenated(line: string): boolean {
  if (!line.endsWith("-") && !line.endsWith("\u00AD")) return false;
  const before = Array.from(line.slice(-3, -1)).pop() ?? "";
  return letter.test(before);
}

/**
 * Joins a page's text items into lines, keeping every word break that the items carry.
 *
 * The library splits a line into items wherever the font changes (bold, italic, monospace runs),
 * wherever a gap is too wide to be a space inside one run (table cells, justified lines, a running
 * head and its page number) and at every line end. It hands the white space between them as items
 * of their own or as blanks at an item's ends, and marks an item that ends its line with hasEOL.
 * So, between two items on one line:
 * - a space when the items between them carried white space;
 * - a space when the horizontal gap is wider than 0.15 × the font size (the item's height), or wider
 *   than 0.4 × max(8, the item's width);
 * - a new line when the baseline moves by more than 4 units, or after an item marked hasEOL (before
 *   it when the item has no position, as the mark is all there is to go by then).
 * A line that ends in a letter and a hyphen, followed by a line that starts with a lower-case letter,
 * is one word broken by the layout: the two lines are joined without the hyphen, as pdftotext does.
 * The hyphen may be a soft hyphen (U+00AD), which layout engines print where they break a word; a
 * soft hyphen that ends a line without such a join is printed as a hyphen, and one inside a line
 * printed nothing and goes.
 */
export function joinPdfTextItems(items: readonly PdfTextItem[]): string {
  const lines: string[] = [];
  // The lines joined at hyphens into the last finished line, kept apart until the next line decides
  // whether it joins too, so that a long chain of joins copies each line only once.
  let joined: string[] = [];
  let current = "";
  let lastY: number | null = null;
  let lastEndX: number | null = null;
  let lastFontSize: number | null = null;
  let spaceCarried = false;
  let lineEnded = false;

  const finishJoined = () => {
    if (joined.length > 0) lines.push(joined.join("").replace(/\u00AD$/, "-"));
  };
  const endLine = () => {
    // A soft hyphen inside a line was no break: it prints nothing.
    const line = current.trim().replace(/\u00AD(?!$)/g, "");
    const previous = joined.length > 0 ? joined[joined.length - 1] : "";
    if (line && endsHyphenated(previous) && lowerCaseStart.test(line)) {
      joined[joined.length - 1] = previous.slice(0, -1);
      joined.push(line);
    } else if (line) {
      finishJoined();
      joined = [line];
    }
    current = "";
    lastEndX = null;
    spaceCarried = false;
    lineEnded = false;
  };

  for (const item of items) {
    const raw = (typeof item.str === "string" ? item.str : "").replace(/\u0000/g, "");
    const text = raw.trimEnd();
    const transform = Array.isArray(item.transform) ? item.transform : [];
    const x = numberOrNull(transform[4]);
    const y = numberOrNull(transform[5]);
    const width = numberOrNull(item.width);
    const height = numberOrNull(item.height);
    const fontSize = height !== null && height > 0 ? height : lastFontSize;

    const moved = y !== null && lastY !== null && Math.abs(y - lastY) > 4;
    if (current !== "" && (moved || lineEnded || (item.hasEOL && x === null))) {
      endLine();
    } else if (current !== "" && text) {
      const gap = x !== null && lastEndX !== null ? x - lastEndX : null;
      const wideGap =
        gap !== null && (gap > 0.4 * Math.max(8, width ?? 0) || (fontSize !== null && gap > wordGapPerFontSize * fontSize));
      if ((spaceCarried || wideGap) && !/^\s/.test(text)) current += " ";
    }
    if (text) {
      current += text;
      spaceCarried = false;
      if (height !== null && height > 0) lastFontSize = height;
    }
    if (raw !== text) spaceCarried = true;
    if (item.hasEOL && current !== "") lineEnded = true;
    lastEndX = x !== null && width !== null ? x + width : x;
    lastY = y;
  }
  endLine();
  finishJoined();
  return lines.join("\n");
}
