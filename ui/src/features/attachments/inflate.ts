import { pauseAbove, pauseForThePage } from "./pauses";

/** The most one ZIP entry or PDF stream may inflate to; reading stops there. */
export const inflateOutputCap = 64 * 1024 * 1024;

const inputSlice = 64 * 1024;

/** Raised when a compressed stream would inflate to more than the cap allows. */
export class InflateLimitError extends Error {
  constructor(cap: number) {
    super(`Inflated data exceeds ${cap} bytes`);
    this.name = "InflateLimitError";
  }
}

/**
 * Inflates bytes with the web view's decompression stream: "deflate-raw" for ZIP entries, "deflate"
 * (zlib) for PDF streams. Fails on a malformed stream, and with `InflateLimitError` as soon as the
 * output would pass `cap` bytes; the rest of the stream is then never inflated.
 */
export async function inflateBytes(
  bytes: Uint8Array,
  format: "deflate" | "deflate-raw",
  cap: number = inflateOutputCap,
): Promise<Uint8Array> {
  // The input goes in slices, and the page gets a turn after every megabyte of output: the
  // decompressor works on the page's thread, one written chunk at a time.
  let sent = 0;
  const source = new ReadableStream<BufferSource>({
    pull(controller) {
      if (sent >= bytes.byteLength) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.subarray(sent, sent + inputSlice) as Uint8Array<ArrayBuffer>);
      sent += inputSlice;
    },
  });
  const reader = source.pipeThrough(new DecompressionStream(format)).getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  let sincePause = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    sincePause += value.byteLength;
    if (sincePause > pauseAbove) {
      sincePause = 0;
      await pauseForThePage();
    }
    if (total > cap) {
      await reader.cancel().catch(() => undefined);
      throw new InflateLimitError(cap);
    }
    chunks.push(value);
  }
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return out;
}
