import { afterEach, describe, expect, it, vi } from "vitest";
import { ServerAnswerError, StreamCutError, streamChatCompletion, type StreamChatOptions } from "./chatStream";

const encoder = new TextEncoder();

/** A streamed response whose body delivers the given chunks (texts or raw bytes) in order. */
function streamResponse(chunks: Array<string | Uint8Array>, init: ResponseInit = { status: 200 }): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
  return new Response(body, init);
}

function event(delta: Record<string, unknown>, extra: Record<string, unknown> = {}): string {
  return `data: ${JSON.stringify({ choices: [{ delta, ...extra }] })}\n\n`;
}

/** How the server ends an answer: an event with a finish reason, then [DONE]. */
const END = `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: "stop" }] })}\n\ndata: [DONE]\n\n`;

function mockFetch(response: Response | (() => Promise<Response>)) {
  const fetchMock = vi.fn((_url: string, _init: RequestInit) =>
    typeof response === "function" ? response() : Promise.resolve(response),
  );
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

/** Streams the chunks, followed by the server's end of the answer unless `end` is false. */
async function run(chunks: Array<string | Uint8Array>, options: Partial<StreamChatOptions> = {}, end = true) {
  mockFetch(streamResponse(end ? [...chunks, END] : chunks));
  const pieces: string[] = [];
  const result = await streamChatCompletion({
    port: 8080, apiKey: "clave-de-prueba",
    messages: [{ role: "user", content: "Hola" }],
    temperature: 0.7,
    topP: 0.95,
    maxTokens: 512,
    onUpdate: (piece) => pieces.push(piece),
    ...options,
  });
  return { result, pieces };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("streamChatCompletion request", () => {
  it("posts the body keys in order with the bearer token", async () => {
    const fetchMock = mockFetch(streamResponse([event({ content: "ok" }), END]));
    const controller = new AbortController();
    const messages = [
      { role: "system" as const, content: "Eres util." },
      {
        role: "user" as const,
        content: [
          { type: "text" as const, text: "Mira" },
          { type: "image_url" as const, image_url: { url: "data:image/png;base64,AAA=" } },
        ],
      },
    ];
    await streamChatCompletion({
      port: 8080, apiKey: "clave-de-prueba",
      messages,
      temperature: 0.2,
      topP: 0.9,
      maxTokens: 300,
      signal: controller.signal,
      onUpdate: () => undefined,
    });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("http://127.0.0.1:8080/v1/chat/completions");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer clave-de-prueba" });
    expect(init.signal).toBe(controller.signal);
    expect(init.body).toBe(
      JSON.stringify({ messages, temperature: 0.2, top_p: 0.9, max_tokens: 300, stream: true }),
    );
    expect(Object.keys(JSON.parse(init.body as string))).toEqual([
      "messages",
      "temperature",
      "top_p",
      "max_tokens",
      "stream",
    ]);
  });
});

describe("streamChatCompletion event stream", () => {
  it("reads a line split across chunks inside a multi-byte character once and whole", async () => {
    const bytes = encoder.encode(event({ content: "añoñ€" }));
    const euro = bytes.indexOf(0xe2);
    const { result, pieces } = await run([bytes.slice(0, 12), bytes.slice(12, euro + 1), bytes.slice(euro + 1)]);
    expect(pieces).toEqual(["añoñ€"]);
    expect(result).toBe("añoñ€");
  });

  it("reads data lines with and without a space, with leading blanks, CRLF, and ignores other lines", async () => {
    const payload = (text: string) => JSON.stringify({ choices: [{ delta: { content: text } }] });
    const { result, pieces } = await run([
      `: comment\r\nevent: message\r\nid: 7\r\ndata:${payload("a")}\r\n\r\n`,
      `   data: ${payload("b")}\n`,
      `data: \n`,
      `data: ${payload("c")}\r\n`,
    ]);
    expect(pieces).toEqual(["a", "b", "c"]);
    expect(result).toBe("abc");
  });

  it("keeps reading after [DONE] and reads a last line without a line end", async () => {
    const { result, pieces } = await run([
      event({ content: "uno" }),
      "data: [DONE]\n\n",
      event({ content: " dos" }),
      `data: ${JSON.stringify({ choices: [{ delta: { content: " tres" } }] })}`,
    ], {}, false);
    expect(pieces).toEqual(["uno", " dos", " tres"]);
    expect(result).toBe("uno dos tres");
  });

  it.each([
    ["delta.content", { choices: [{ delta: { content: "x", text: "y" }, text: "z" }] }, "x"],
    ["delta.text", { choices: [{ delta: { text: "y" }, text: "z" }] }, "y"],
    ["choice.text", { choices: [{ text: "z", message: { content: "m" } }] }, "z"],
    ["choice.message.content", { choices: [{ message: { content: "m" } }] }, "m"],
    ["a null field passes on", { choices: [{ delta: { content: null, text: "y" } }] }, "y"],
    ["a number field passes on", { choices: [{ delta: { content: 5 }, text: "z" }] }, "z"],
    ["only the first choice", { choices: [{ delta: { content: "1" } }, { delta: { content: "2" } }] }, "1"],
  ])("prefers answer fields in order: %s", async (_name, payload, expected) => {
    const { result, pieces } = await run([`data: ${JSON.stringify(payload)}\n`]);
    expect(pieces).toEqual([expected]);
    expect(result).toBe(expected);
  });

  it("takes an empty delta.content as the answer field, so delta.text adds nothing", async () => {
    const { result, pieces } = await run([event({ content: "", text: "ignorado" }), event({ content: "fin" })]);
    expect(pieces).toEqual(["fin"]);
    expect(result).toBe("fin");
  });

  it("returns reasoning only when no answer text arrived, never passing it to onUpdate", async () => {
    const reasoningOnly = await run([
      event({ content: "", reasoning_content: "pienso" }),
      event({ reasoning: " luego" }),
      event({ thinking: " existo" }),
      `data: ${JSON.stringify({ choices: [{ message: { reasoning_content: "." } }] })}\n`,
    ]);
    expect(reasoningOnly.pieces).toEqual([]);
    expect(reasoningOnly.result).toBe("pienso luego existo.");

    const mixed = await run([
      event({ reasoning_content: "pienso" }),
      event({ content: "respuesta", reasoning_content: "oculto" }),
    ]);
    expect(mixed.pieces).toEqual(["respuesta"]);
    expect(mixed.result).toBe("respuesta");
  });

  it("resolves with the empty text for a stream without text, and skips events without choices", async () => {
    const { result, pieces } = await run([`data: {"usage":{}}\n`, "data: null\n", "data: [DONE]\n"]);
    expect(result).toBe("");
    expect(pieces).toEqual([]);
  });

  it("fails at a payload that is not JSON, keeping the pieces already delivered", async () => {
    const pieces: string[] = [];
    mockFetch(streamResponse([event({ content: "antes" }), "data: {roto\n", event({ content: "despues" })]));
    await expect(
      streamChatCompletion({
        port: 8080, apiKey: "clave-de-prueba",
        messages: [],
        temperature: 1,
        topP: 1,
        maxTokens: 1,
        onUpdate: (piece) => pieces.push(piece),
      }),
    ).rejects.toBeInstanceOf(SyntaxError);
    expect(pieces).toEqual(["antes"]);
  });
});

describe("streamChatCompletion end of the answer", () => {
  const finish = (reason: unknown) => `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: reason }] })}\n\n`;

  it.each([
    ["a finish reason without [DONE]", [event({ content: "hola" }), finish("length")]],
    ["[DONE] without a finish reason", [event({ content: "hola" }), "data: [DONE]"]],
  ])("an answer is complete with %s", async (_name, chunks) => {
    const { result } = await run(chunks, {}, false);
    expect(result).toBe("hola");
  });

  it.each([
    ["pieces, then the body closes", [event({ content: "me " }), event({ content: "cort" })], "me cort"],
    ["a null finish reason, then the body closes", [event({ content: "hola" }), finish(null)], "hola"],
    ["only reasoning, then the body closes", [event({ content: "", reasoning_content: "pienso" })], "pienso"],
    ["nothing at all", [], ""],
    ["a last line without its line end", [`data: ${JSON.stringify({ choices: [{ delta: { content: "a" } }] })}`], "a"],
    ["half an event", [event({ content: "hola" }), 'data: {"choices":[{"delta":{"con'], "hola"],
  ])("a stream that ends with %s is cut, holding what came", async (_name, chunks, partial) => {
    const pieces: string[] = [];
    const call = run(chunks as string[], { onUpdate: (piece) => pieces.push(piece) }, false);
    await expect(call).rejects.toBeInstanceOf(StreamCutError);
    await expect(call).rejects.toMatchObject({ partial });
    expect(pieces.join("")).toBe(partial === "pienso" ? "" : partial);
  });

  it("a body that breaks after the server answered is cut, not a connection failure", async () => {
    const broken = new TypeError("Load failed");
    let sent = false;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent) controller.error(broken);
        else controller.enqueue(encoder.encode(event({ content: "parte" })));
        sent = true;
      },
    });
    mockFetch(new Response(body, { status: 200 }));
    const call = streamChatCompletion({
      port: 8080, apiKey: "k", messages: [], temperature: 1, topP: 1, maxTokens: 1, onUpdate: () => undefined,
    });
    await expect(call).rejects.toMatchObject({ partial: "parte", cause: broken });
  });
});

describe("streamChatCompletion failures", () => {
  const options = { port: 8080, apiKey: "clave-de-prueba", messages: [], temperature: 1, topP: 1, maxTokens: 1, onUpdate: () => undefined };

  it.each([
    ["a word surrounded by blanks", "  \n modelo no cargado \n", "Error en el servidor local: 503 Service Unavailable - modelo no cargado"],
    ["a blank body", " \n\t ", "Error en el servidor local: 503 Service Unavailable"],
    ["an empty body", "", "Error en el servidor local: 503 Service Unavailable"],
  ])("reports an error status with %s", async (_name, body, message) => {
    mockFetch(() => Promise.resolve(new Response(body, { status: 503, statusText: "Service Unavailable" })));
    await expect(streamChatCompletion(options)).rejects.toThrow(message);
    await expect(streamChatCompletion(options)).rejects.toMatchObject({ status: 503, body: body.trim() });
  });

  it("counts an unreadable error body as empty", async () => {
    const response = new Response(null, { status: 500, statusText: "" });
    vi.spyOn(response, "text").mockRejectedValue(new TypeError("boom"));
    mockFetch(response);
    await expect(streamChatCompletion(options)).rejects.toThrow(new ServerAnswerError(500, "", ""));
  });

  it("fails when the answer has no body", async () => {
    mockFetch(new Response(null, { status: 200 }));
    await expect(streamChatCompletion(options)).rejects.toThrow(
      new Error("El modelo local no devolvio un cuerpo de datos."),
    );
  });

  it("passes a network failure on unchanged", async () => {
    const failure = new TypeError("Load failed");
    mockFetch(() => Promise.reject(failure));
    await expect(streamChatCompletion(options)).rejects.toBe(failure);
  });

  it("fails with an AbortError when aborted while the answer is read", async () => {
    const controller = new AbortController();
    let push: ReadableStreamDefaultController<Uint8Array> | undefined;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        push = c;
      },
    });
    mockFetch(new Response(body, { status: 200 }));
    const pieces: string[] = [];
    const call = streamChatCompletion({
      ...options,
      signal: controller.signal,
      onUpdate: (piece) => {
        pieces.push(piece);
        controller.abort();
      },
    });
    push!.enqueue(encoder.encode(event({ content: "hola" })));
    push!.enqueue(encoder.encode(event({ content: "nunca" })));
    await expect(call).rejects.toMatchObject({ name: "AbortError" });
    expect(pieces).toEqual(["hola"]);
  });
});

describe("streamChatCompletion abort", () => {
  const options = { port: 8080, apiKey: "clave-de-prueba", messages: [], temperature: 1, topP: 1, maxTokens: 1, onUpdate: () => undefined };

  it.each([
    [
      "while an error status body is read",
      (controller: AbortController) => {
        const response = new Response("fallo", { status: 500, statusText: "Internal Server Error" });
        vi.spyOn(response, "text").mockImplementation(() => {
          controller.abort();
          return Promise.reject(new DOMException("The operation was aborted.", "AbortError"));
        });
        return Promise.resolve(response);
      },
    ],
    [
      "with a reason of its own while the request is sent",
      (controller: AbortController) => {
        controller.abort("parar");
        return Promise.reject("parar");
      },
    ],
  ])("fails with an AbortError when aborted %s", async (_name, answer) => {
    const controller = new AbortController();
    mockFetch(() => answer(controller));
    await expect(streamChatCompletion({ ...options, signal: controller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
  });
});
