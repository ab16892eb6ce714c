import { TextBuilder } from "./textBuilder";

const space = 0x20;
const tab = 0x09;

/**
 * Removes the spaces and tabs that stand right before each line feed, in one pass. The pattern
 * /[ \t]+\n/ does the same but starts over at every blank of a run that no line feed ends, which
 * takes seconds on a few tens of thousands of blanks.
 */
export function dropBlanksBeforeLineFeeds(text: string): string {
  const out = new TextBuilder();
  let start = 0;
  for (let feed = text.indexOf("\n"); feed >= 0; feed = text.indexOf("\n", feed + 1)) {
    let end = feed;
    while (end > start && (text.charCodeAt(end - 1) === space || text.charCodeAt(end - 1) === tab)) end--;
    if (end < feed) {
      out.add(text.slice(start, end));
      start = feed;
    }
  }
  if (start === 0) return text;
  out.add(text.slice(start));
  return out.toString();
}
