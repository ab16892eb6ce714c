import { afterEach, describe, expect, it, vi } from "vitest";
import type { ExtractionRequest } from "./extraction";
import {
  extractionBrokenText,
  extractionTimeoutText,
  openExtractionSession,
  type ExtractionReply,
  type ExtractionWorker,
} from "./extractionClient";
import { fileOf } from "./testFiles";

/** A worker whose answers the test gives; it records what it was sent and whether it was ended. */
class FakeWorker implements ExtractionWorker {
  static started: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<ExtractionReply>) => void) | null = null;
  onerror: ((event: ErrorEvent | Event) => void) | null = null;
  sent: { id: number; request: ExtractionRequest }[] = [];
  terminated = false;
  constructor() {
    FakeWorker.started.push(this);
  }
  postMessage(message: { id: number; request: ExtractionRequest }) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  reply(reply: ExtractionReply) {
    this.onmessage?.(new MessageEvent("message", { data: reply }));
  }
}

const request = (name: string): ExtractionRequest => ({ name, file: fileOf(name, "texto"), keep: 100 });
const session = () => openExtractionSession({ createWorker: () => new FakeWorker(), timeLimitMs: 5000 });

afterEach(() => {
  FakeWorker.started = [];
  vi.useRealTimers();
});

describe("openExtractionSession", () => {
  it("reads each document in one worker, ignores stray answers and ends the worker when closed", async () => {
    const reading = session();
    const first = reading.extract(request("a.txt"));
    const [worker] = FakeWorker.started;
    worker.reply({ id: 99, ok: true, text: { head: "otra", length: 4 } });
    worker.reply({ id: worker.sent[0].id, ok: true, text: { head: "texto", length: 5 } });
    await expect(first).resolves.toEqual({ head: "texto", length: 5 });

    const second = reading.extract(request("b.docx"));
    const failure = { id: worker.sent[1].id, ok: false as const, name: "RangeError", message: "Invalid code point 1114112" };
    worker.reply(failure);
    await expect(second).rejects.toThrow(expect.objectContaining({ name: "RangeError", message: "Invalid code point 1114112" }));
    expect(FakeWorker.started).toHaveLength(1);
    reading.close();
    expect(worker.terminated).toBe(true);
  });

  it("ends a reading that passes the time limit, and the next one starts a fresh worker", async () => {
    vi.useFakeTimers();
    const reading = session();
    const slow = reading.extract(request("lento.pdf"));
    vi.advanceTimersByTime(5000);
    await expect(slow).rejects.toThrow(new Error(extractionTimeoutText("lento.pdf", 5000)));
    expect(extractionTimeoutText("lento.pdf", 120_000)).toBe("La lectura de lento.pdf supero el limite de 120 segundos y se detuvo.");
    expect(FakeWorker.started[0].terminated).toBe(true);

    const next = reading.extract(request("b.txt"));
    expect(FakeWorker.started).toHaveLength(2);
    FakeWorker.started[1].reply({ id: FakeWorker.started[1].sent[0].id, ok: true, text: { head: "", length: 0 } });
    await expect(next).resolves.toEqual({ head: "", length: 0 });
  });

  it("fails with its own text when the worker breaks down", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reading = session();
    const broken = reading.extract(request("c.pdf"));
    FakeWorker.started[0].onerror?.(new Event("error"));
    await expect(broken).rejects.toThrow(new Error(extractionBrokenText("c.pdf")));
    expect(FakeWorker.started[0].terminated).toBe(true);
  });

  it("reads on the calling thread where there are no workers", async () => {
    const reading = openExtractionSession({ createWorker: null });
    const file = fileOf("notas.txt", "  Linea uno  \n\n\n\nLinea dos que se corta ");
    await expect(reading.extract({ name: "notas.txt", file, keep: 15 })).resolves.toEqual({
      head: "Linea uno\n\nLine",
      length: 33,
    });
  });
});
