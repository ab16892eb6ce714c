/**
 * The PDF library leaves every invisible format character (Unicode category Cf) out of a page's
 * text. The soft hyphen is one of them, yet a layout engine that breaks a word at a soft hyphen
 * prints a hyphen there and maps that glyph to U+00AD (pango and cairo do): left out, the two halves
 * of the word stay apart. This rewrites the library's parser script so that it keeps U+00AD in the
 * text items like any other character; the line joining then joins the halves. Used when the page
 * files are built and by the tests that run the library under Node.
 */
const formatMarkPattern = '"^(\\\\s)|(\\\\p{Mn})|(\\\\p{Cf})$"';
const softHyphenKept = '"^(\\\\s)|(\\\\p{Mn})|((?!\\\\u00ad)\\\\p{Cf})$"';

/** The parser script with the soft hyphen kept; fails when the script does not hold the one pattern it expects. */
export function keepSoftHyphens(workerScript: string): string {
  const at = workerScript.indexOf(formatMarkPattern);
  if (at < 0 || workerScript.indexOf(formatMarkPattern, at + 1) >= 0) {
    throw new Error("The PDF library's parser no longer holds its pattern of invisible characters: review keepSoftHyphens");
  }
  return workerScript.slice(0, at) + softHyphenKept + workerScript.slice(at + formatMarkPattern.length);
}
