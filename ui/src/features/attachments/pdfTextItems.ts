/** The fields of a PDF.js text item that the line joining reads. */
export interface PdfTextItem {
  str?: unknown;
  transform?: unknown;
  width?: unknown;
  hasEOL?: unknown;
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" ? value : null;
}

/**
 * Joins a page's text items into lines. A new line starts when the baseline moves by more than 4
 * units or the item carries an end-of-line mark; within a line, a space goes between two items
 * whose horizontal gap is wider than 0.4 × max(8, item width).
 */
export function joinPdfTextItems(items: readonly PdfTextItem[]): string {
  const lines: string[] = [];
  let current = "";
  let lastY: number | null = null;
  let lastEndX: number | null = null;
  for (const item of items) {
    const text = (typeof item.str === "string" ? item.str : "").replace(/\u0000/g, "").trimEnd();
    const transform = Array.isArray(item.transform) ? item.transform : [];
    const x = numberOrNull(transform[4]);
    const y = numberOrNull(transform[5]);
    const width = numberOrNull(item.width);
    if (current !== "" && ((y !== null && lastY !== null && Math.abs(y - lastY) > 4) || item.hasEOL)) {
      lines.push(current.trim());
      current = "";
      lastEndX = null;
    } else if (current !== "" && x !== null && lastEndX !== null && x - lastEndX > 0.4 * Math.max(8, width ?? 0)) {
      current += " ";
    }
    if (text) current += text;
    lastEndX = x !== null && width !== null ? x + width : x;
    lastY = y;
  }
  if (current.trim()) lines.push(current.trim());
  return lines.join("\n");
}
