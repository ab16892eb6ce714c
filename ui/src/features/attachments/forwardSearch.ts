/**
 * Searches one text for one needle from starting points that only grow, remembering the last
 * answer: a stretch that one search passed over is not scanned again. A walk that looks for the
 * end of every candidate (a ">" after every "<") thus stays linear when the end never comes.
 */
export function forwardSearch(text: string, needle: string): (from: number) => number {
  let searchedFrom = Number.POSITIVE_INFINITY;
  let found = -1;
  return (from) => {
    if (from < searchedFrom || (found >= 0 && found < from)) {
      searchedFrom = from;
      found = text.indexOf(needle, from);
    }
    return found;
  };
}

/** The byte version of `forwardSearch`, for a single byte value. */
export function forwardByteSearch(bytes: Uint8Array, value: number): (from: number) => number {
  let searchedFrom = Number.POSITIVE_INFINITY;
  let found = -1;
  return (from) => {
    if (from < searchedFrom || (found >= 0 && found < from)) {
      searchedFrom = from;
      found = bytes.indexOf(value, from);
    }
    return found;
  };
}

/** The first position at or after `from` where `needle` (ASCII) starts in `bytes`, or -1. */
export function indexOfBytes(bytes: Uint8Array, needle: string, from = 0): number {
  const first = needle.charCodeAt(0);
  const last = bytes.length - needle.length;
  for (let i = bytes.indexOf(first, from); i >= 0 && i <= last; i = bytes.indexOf(first, i + 1)) {
    let k = 1;
    while (k < needle.length && bytes[i + k] === needle.charCodeAt(k)) k++;
    if (k === needle.length) return i;
  }
  return -1;
}
