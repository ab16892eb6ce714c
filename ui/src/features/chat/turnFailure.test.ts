import { describe, expect, it } from "vitest";
import { ServerAnswerError, StreamCutError } from "../../lib/chatStream";
import { groupedNumber, readServerError } from "../../lib/serverErrors";
import { connectionFailureText, turnFailureView, unsavedAnswer } from "./turnFailure";

const llamaContextError = JSON.stringify({
  error: {
    code: 400,
    message: "request (71605 tokens) exceeds the available context size (2048 tokens), try increasing it",
    type: "exceed_context_size_error",
    n_prompt_tokens: 71605,
    n_ctx: 2048,
  },
});
const fits = "Acorta el texto o aumenta el contexto.";

describe("what a failed turn shows", () => {
  it.each([
    [
      "llama-server's context error with its token counts",
      new ServerAnswerError(400, "Bad Request", llamaContextError),
      `El mensaje no cabe en el contexto del modelo (71.605 de 2.048 tokens). ${fits}`,
    ],
    [
      "the counts only in the message",
      new ServerAnswerError(400, "", '{"error":{"message":"request (3001 tokens) exceeds the available context size (256 tokens)","type":"exceed_context_size_error"}}'),
      `El mensaje no cabe en el contexto del modelo (3.001 de 256 tokens). ${fits}`,
    ],
    [
      "a context error without counts",
      new ServerAnswerError(400, "", '{"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"invalid_request_error"}}'),
      `El mensaje no cabe en el contexto del modelo. ${fits}`,
    ],
    [
      "counts that are not token numbers",
      new ServerAnswerError(400, "", '{"error":{"message":"too long","type":"exceed_context_size_error","n_prompt_tokens":-5,"n_ctx":"mucho"}}'),
      `El mensaje no cabe en el contexto del modelo. ${fits}`,
    ],
    [
      "another server's context code",
      new ServerAnswerError(400, "", '{"error":{"message":"This model\'s maximum is 4096 tokens","code":"context_length_exceeded"}}'),
      `El mensaje no cabe en el contexto del modelo. ${fits}`,
    ],
  ])("%s", (_name, failure, text) => {
    expect(turnFailureView(failure)).toEqual({ marker: `[${text}]`, error: text });
  });

  it.each([
    ["a JSON error's message", 503, "Service Unavailable", '{"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}', "Loading model"],
    ["an error given as a text", 500, "", '{"error":"algo fallo"}', "algo fallo"],
    ["a plain body, blanks folded", 500, "Internal Server Error", "modelo\n  roto", "modelo roto"],
    ["a JSON body without a message", 502, "Bad Gateway", "{}", "502 Bad Gateway"],
    ["an empty body", 500, "", "", "500"],
    ["a long body, cut", 500, "", "x".repeat(400), `${"x".repeat(300)}...`],
  ])("a server error: %s", (_name, status, statusText, body, said) => {
    const failure = new ServerAnswerError(status, statusText, body);
    expect(turnFailureView(failure)).toEqual({
      marker: `[El servidor local respondio con un error: ${said}]`,
      error: `Error: ${failure.message}`,
    });
  });

  it.each([
    ["a connection failure", new TypeError("Load failed"), connectionFailureText, "TypeError: Load failed"],
    ["a command's refusal", "Failed to save message: x", connectionFailureText, "Failed to save message: x"],
    [
      "a server that ended before its first piece",
      new StreamCutError(""),
      "[El servidor local se detuvo antes de responder.]",
      "El servidor local se detuvo antes de responder.",
    ],
  ])("%s", (_name, failure, marker, error) => {
    expect(turnFailureView(failure)).toEqual({ marker, error });
  });

  it("an answer that could not be stored stays, saying why", () => {
    expect(unsavedAnswer("Hola.", "Failed to save message: database or disk is full")).toEqual({
      marker: "Hola.\n\n[No se pudo guardar esta respuesta: Failed to save message: database or disk is full]",
      error: "No se pudo guardar la respuesta: Failed to save message: database or disk is full",
    });
  });
});

describe("server error bodies", () => {
  it("are read without throwing whatever they hold", () => {
    for (const body of ["", "null", "[1,2]", '"texto"', "{", '{"error":null}', '{"error":{"message":5}}']) {
      expect(() => readServerError(body)).not.toThrow();
      expect(readServerError(body).contextExceeded).toBe(false);
    }
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [2048, "2.048"],
    [71605, "71.605"],
    [1234567, "1.234.567"],
  ])("%i is written %s", (value, text) => {
    expect(groupedNumber(value)).toBe(text);
  });
});
