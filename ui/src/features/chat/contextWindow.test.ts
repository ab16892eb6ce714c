import { afterEach, describe, expect, it, vi } from "vitest";
import type { DisplayMessage } from "../../lib/types";
import {
  ContextOverflowError,
  answerRoom,
  contextOverflowText,
  fitWindow,
  fitWindowToServer,
  largestPart,
  type ServerWindowRequest,
} from "./contextWindow";

let nextId = 1;
const user = (content: string): DisplayMessage => ({ id: nextId++, role: "user", content });
const assistant = (content: string): DisplayMessage => ({ id: nextId++, role: "assistant", content });

/** Exchanges of the given answer lengths (questions of 2 characters), then the turn's message. */
function conversation(answers: number[], turn = "hola"): DisplayMessage[] {
  return [...answers.flatMap((length) => [user("q?"), assistant("a".repeat(length))]), user(turn)];
}

// A prompt of a system message of `system` tokens, each message its length plus 4 template tokens.
const measureWith = (system: number) => async (window: DisplayMessage[]) =>
  system + window.reduce((sum, entry) => sum + entry.content.length + 4, 0);

describe("fitWindow", () => {
  // Each exchange weighs 2 + 4 + answer + 4; the turn's "hola" 8; the system message 100.
  it.each([
    ["fits all", [50, 50, 50], 1000, 100, 3],
    ["drops the oldest exchange", [50, 50, 50], 300, 50, 2],
    ["keeps only the newest exchange", [500, 50, 50, 50], 300, 100, 1],
    ["an old short exchange does not jump the long one after it", [10, 500, 50], 400, 100, 1],
    ["no exchange fits beside the answer's room", [300], 500, 100, 0],
    ["prompt alone fits, with less room than asked", [300], 200, 100, 0],
    ["a first turn", [], 200, 50, 0],
  ])("%s", async (_name, answers, context, room, kept) => {
    const window = conversation(answers);
    const fit = await fitWindow(window, measureWith(100), context, room);
    expect(fit).toEqual({ window: window.slice(window.length - 1 - 2 * kept), promptTokens: expect.any(Number) });
    if ("window" in fit) {
      expect(fit.window[0].role).toBe("user");
      expect(fit.window.at(-1)).toBe(window.at(-1));
    }
  });

  it("never cuts an exchange, whatever the budget", async () => {
    const window = conversation([40, 90, 10, 70, 30, 60]);
    for (let context = 120; context < 800; context += 7) {
      const fit = await fitWindow(window, measureWith(100), context, 30);
      if (!("window" in fit)) continue;
      expect(fit.window[0].role).toBe("user");
      expect(window.slice(-fit.window.length)).toEqual(fit.window);
      expect((fit.window.length - 1) % 2).toBe(0);
      // The next older exchange would not have fit.
      const longer = window.slice(-fit.window.length - 2);
      if (longer.length > fit.window.length && fit.promptTokens + 30 <= context) {
        expect((await measureWith(100)(longer)) + 30).toBeGreaterThan(context);
      }
    }
  });

  it("measures few prompts: the whole window first, then halves", async () => {
    const measure = vi.fn(measureWith(100));
    await fitWindow(conversation([50, 50, 50, 50, 50, 50, 50, 50, 50]), measure, 1000, 100);
    expect(measure.mock.calls.length).toBeLessThanOrEqual(6);
    measure.mockClear();
    await fitWindow(conversation([50, 50]), measure, 10000, 100);
    expect(measure).toHaveBeenCalledTimes(1);
  });

  it("a prompt that does not fit even alone gives its size", async () => {
    expect(await fitWindow(conversation([50], "x".repeat(300)), measureWith(100), 400, 50)).toEqual({ overflow: 404 });
    // One token short of the context still leaves a token for the answer.
    expect(await fitWindow(conversation([], "x".repeat(295)), measureWith(100), 400, 50)).toMatchObject({
      promptTokens: 399,
    });
  });
});

describe("answer room and the overflow text", () => {
  it.each([
    [640, 4096, 640],
    [2200, 4096, 2048],
    [2200, 2048, 1024],
    [0, 2048, 0],
  ])("max_tokens %i in a context of %i keeps %i", (maxTokens, context, room) => {
    expect(answerRoom(maxTokens, context)).toBe(room);
  });

  it.each([
    [{ system: 50, message: 2600, documents: 0 }, "message"],
    [{ system: 71000, message: 2, documents: 0 }, "system"],
    [{ system: 300, message: 10, documents: 5000 }, "documents"],
    [{ system: 10, message: 10, documents: 10 }, "message"],
  ] as const)("blames the largest part: %o", (tokens, part) => {
    expect(largestPart(tokens)).toBe(part);
  });

  it("says which part and by how much, with Spanish grouping", () => {
    expect(contextOverflowText("message", 2657, 2048)).toBe(
      "El mensaje no cabe en el contexto del modelo (2.657 de 2.048 tokens). Acorta el texto o aumenta el contexto.",
    );
    expect(contextOverflowText("system", 71605, 2048)).toBe(
      "Las instrucciones y la memoria del proyecto no caben en el contexto del modelo (71.605 de 2.048 tokens). Acorta las instrucciones o la memoria del proyecto, o aumenta el contexto.",
    );
    expect(contextOverflowText("documents", 5000, 4096)).toBe(
      "Los documentos adjuntos no caben en el contexto del modelo (5.000 de 4.096 tokens). Adjunta menos texto o aumenta el contexto.",
    );
  });
});

describe("fitWindowToServer", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  // A server whose tokenizer gives a token per character and whose template adds nothing.
  function serve(contextTokens: number, answer?: (path: string) => Response | Promise<Response>) {
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      const path = new URL(url).pathname;
      if (answer) return answer(path);
      const body = init.body ? JSON.parse(String(init.body)) : null;
      if (path === "/props") return Response.json({ default_generation_settings: { n_ctx: contextTokens } });
      if (path === "/apply-template") {
        return Response.json({ prompt: body.messages.map((m: { content: string }) => m.content).join("") });
      }
      return Response.json({ tokens: Array.from({ length: String(body.content).length }, () => 0) });
    });
    vi.stubGlobal("fetch", fetchMock);
    return fetchMock;
  }

  const request = (port: number, window: DisplayMessage[], overrides: Partial<ServerWindowRequest> = {}) => ({
    server: { port, apiKey: "clave" },
    window,
    promptMessages: (entries: DisplayMessage[]) => [
      { role: "system" as const, content: "s".repeat(100) },
      ...entries.map((entry) => ({ role: entry.role, content: entry.content })),
    ],
    systemText: "s".repeat(100),
    typedText: window.at(-1)!.content,
    promptText: window.at(-1)!.content,
    maxTokens: 100,
    signal: new AbortController().signal,
    ...overrides,
  });

  it("counts with the server's context and key", async () => {
    const fetchMock = serve(500);
    const window = conversation([150, 150, 150]);
    expect(await fitWindowToServer(request(9101, window))).toEqual(window.slice(-3));
    for (const [, init] of fetchMock.mock.calls) {
      expect((init.headers as Record<string, string>).Authorization).toBe("Bearer clave");
    }
  });

  it("a turn too large alone names its largest part", async () => {
    serve(500);
    const big = "x".repeat(600);
    const attempt = fitWindowToServer(request(9102, conversation([10], "hola"), { systemText: big, promptMessages: () => [{ role: "system", content: big }] }));
    await expect(attempt).rejects.toThrow(ContextOverflowError);
    await expect(attempt).rejects.toMatchObject({ part: "system", promptTokens: 600, contextTokens: 500 });

    const documents = `hola\n\n${"d".repeat(700)}`;
    await expect(
      fitWindowToServer(
        request(9102, conversation([], documents), { typedText: "hola", promptText: documents }),
      ),
    ).rejects.toMatchObject({ part: "documents" });
  });

  it.each([
    ["no counting paths", () => new Response("not found", { status: 404 })],
    ["an answer that is no count", () => Response.json({})],
    ["no connection", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("%s: the window goes as it is", async (_name, answer) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    serve(500, answer);
    const window = conversation([150, 150, 150]);
    expect(await fitWindowToServer(request(9103, window))).toBe(window);
  });

  it("a server that never answers: the window goes after the time limit; a stop ends the counting", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((_resolve, reject) =>
            init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
          ),
      ),
    );
    vi.useFakeTimers();
    const window = conversation([10]);
    const waiting = fitWindowToServer(request(9104, window));
    await vi.advanceTimersByTimeAsync(10000);
    expect(await waiting).toBe(window);

    const stop = new AbortController();
    const stopped = fitWindowToServer(request(9104, window, { signal: stop.signal }));
    stop.abort();
    await expect(stopped).rejects.toMatchObject({ name: "AbortError" });
  });
});
