import type { ExtractedText, ExtractionRequest } from "./extraction";

/** The longest one attachment may take to read before its reading is ended. */
export const extractionTimeLimitMs = 120_000;

export const extractionTimeoutText = (name: string, limitMs: number) =>
  `La lectura de ${name} supero el limite de ${Math.round(limitMs / 1000)} segundos y se detuvo.`;
export const extractionBrokenText = (name: string) => `No se pudo leer el adjunto ${name}.`;

/** The worker's answer to one request. */
export type ExtractionReply =
  | { id: number; ok: true; text: ExtractedText }
  | { id: number; ok: false; name: string; message: string };

/** The part of a Worker this client uses. */
export interface ExtractionWorker {
  postMessage(message: { id: number; request: ExtractionRequest }): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ExtractionReply>) => void) | null;
  onerror: ((event: ErrorEvent | Event) => void) | null;
}

/** The documents of one turn, read one after another by one worker that ends with the session. */
export interface ExtractionSession {
  extract(request: ExtractionRequest): Promise<ExtractedText>;
  /** Ends the worker, and with it any reading still running. */
  close(): void;
}

export interface ExtractionOptions {
  /** Starts a worker; null reads on the calling thread instead (where there are no workers). */
  createWorker?: (() => ExtractionWorker) | null;
  timeLimitMs?: number;
}

const pageWorker =
  typeof Worker === "undefined"
    ? null
    : () =>
        new Worker(new URL("./extraction.worker.ts", import.meta.url), {
          type: "module",
          name: "extraccion-de-adjuntos",
        }) as unknown as ExtractionWorker;

/**
 * Opens a reading session. Each document is read in a worker, away from the page's thread, with a
 * time limit: a reading that passes it ends with the worker (the next one starts a fresh worker)
 * and fails with `extractionTimeoutText`; a worker that breaks down fails with
 * `extractionBrokenText`. A failure raised by the reading itself keeps its name and message.
 */
export function openExtractionSession(options: ExtractionOptions = {}): ExtractionSession {
  const createWorker = options.createWorker === undefined ? pageWorker : options.createWorker;
  const timeLimitMs = options.timeLimitMs ?? extractionTimeLimitMs;
  let worker: ExtractionWorker | null = null;
  let nextId = 0;

  const endWorker = () => {
    worker?.terminate();
    worker = null;
  };

  if (createWorker === null) {
    // Loaded only here, so that the page's own files do not carry the readers.
    return {
      extract: async (request) => (await import("./extraction")).extractAttachmentText(request),
      close: () => undefined,
    };
  }

  return {
    extract(request) {
      const id = ++nextId;
      const current = (worker ??= createWorker());
      return new Promise<ExtractedText>((resolve, reject) => {
        const finish = () => {
          clearTimeout(timer);
          current.onmessage = null;
          current.onerror = null;
        };
        const timer = setTimeout(() => {
          finish();
          endWorker();
          reject(new Error(extractionTimeoutText(request.name, timeLimitMs)));
        }, timeLimitMs);
        current.onmessage = (event) => {
          const reply = event.data;
          if (reply.id !== id) return;
          finish();
          if (reply.ok) {
            resolve(reply.text);
          } else {
            const failure = new Error(reply.message);
            failure.name = reply.name;
            reject(failure);
          }
        };
        current.onerror = (event) => {
          console.error(event);
          finish();
          endWorker();
          reject(new Error(extractionBrokenText(request.name)));
        };
        current.postMessage({ id, request });
      });
    },
    close: endWorker,
  };
}
