import { describe, expect, it } from "vitest";
import { gguf } from "../../test/fakeShell";
import type { DisplayMessage } from "../../lib/types";
import {
  buildPromptMessages,
  historyLimit,
  completeExchanges,
  historyWindow,
  isHeavyRequest,
  nativeReasoningModel,
  requestText,
  systemMessageText,
  turnMaxTokens,
  unansweredQuestion,
  type PromptContext,
} from "./prompt";

const formatSection = [
  "FORMATO DE SALIDA",
  "Responde con Markdown limpio y facil de leer.",
  "Usa listas con viñetas o numeradas cuando enumeres puntos o pasos.",
  "Usa tablas Markdown cuando compares opciones, campos o datos estructurados y eso mejore la lectura.",
  "Cuando compartas codigo, usa bloques de codigo con triple backtick y especifica el lenguaje si lo conoces.",
  "Nunca entregues codigo multilinea en una sola linea.",
  "Separa secciones con lineas en blanco cuando ayude a la claridad.",
  "Si el usuario pide un formato concreto, prioriza ese formato.",
].join("\n");

const context = (overrides: Partial<PromptContext> = {}): PromptContext => ({
  systemPrompt: "",
  memory: "",
  responseMode: "fast",
  nativeReasoning: false,
  ...overrides,
});

describe("nativeReasoningModel", () => {
  it.each([
    ["/m/DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf", "/m", true],
    ["/m/Proyecto1/llama-3.2-3b.gguf", "/m", true],
    ["/m/reasoning/llama.gguf", "/m", true],
    ["/m/thinking/llama.gguf", "/m", true],
    ["/m/gpt-oss-20b.gguf", "/m", true],
    ["/m/QwQ-32B.gguf", "/m", true],
    ["/m/model_r1.gguf", "/m", true],
    ["/m/phi-4-reasoner.gguf", "/m", true],
    ["/m/v10/modelo-o3.gguf", "/m", true],
    ["/m/bar1-7b.gguf", "/m", false],
    ["/m/qwen-r10.gguf", "/m", false],
    ["/m/llama-3.2-3b-instruct.gguf", "/m", false],
  ])("%s -> %s", (path, root, expected) => {
    expect(nativeReasoningModel(gguf(path, 1, root))).toBe(expected);
  });

  it("no model is not native", () => {
    expect(nativeReasoningModel(null)).toBe(false);
  });
});

describe("system message", () => {
  it("blank prompt and empty memory: output format and the fast section only", () => {
    expect(systemMessageText(context({ systemPrompt: "  \n ", memory: "" }))).toBe(
      `${formatSection}\n\nMODO DE RESPUESTA\nRapido.\nResponde de forma directa y breve.\nNo desarrolles razonamiento largo ni explicaciones paso a paso salvo que el usuario lo pida explicitamente.\nPrioriza velocidad, claridad y una respuesta final corta.`,
    );
  });

  it("instructions and trimmed memory come first, in that order", () => {
    const text = systemMessageText(context({ systemPrompt: "  Se breve. ", memory: "\n\nUsa Python.\n\n" }));
    expect(text.startsWith(
      "INSTRUCCIONES DEL SISTEMA (MAXIMA PRIORIDAD)\nDebes seguir estas instrucciones por encima del estilo por defecto del modelo.\nSi una peticion del usuario entra en conflicto con estas instrucciones, prioriza estas instrucciones.\nSe breve.\n\nMEMORIA DEL PROYECTO\nUsa Python.\n\nFORMATO DE SALIDA\n",
    )).toBe(true);
  });

  it.each([
    ["reasoning", true, "MODO DE RESPUESTA\nRazonar.\nEste modelo parece tener capacidad de razonamiento nativo.\nUsa esa capacidad para analizar mejor antes de responder, pero entrega una respuesta final clara y util."],
    ["reasoning", false, "MODO DE RESPUESTA\nRazonar.\nEste modelo no parece tener razonamiento nativo dedicado.\nAun asi, responde con mayor profundidad, verificando pasos y supuestos cuando sea util.\nToma mas tiempo para elaborar una respuesta mas precisa antes de cerrarla."],
    ["otro", true, "MODO DE RESPUESTA\nRapido.\n"],
  ])("mode %s (native %s) ends with its section", (responseMode, nativeReasoning, section) => {
    const text = systemMessageText(context({ responseMode, nativeReasoning }));
    expect(text).toContain(`${formatSection}\n\n${section}`);
  });
});

describe("history window and message list", () => {
  const stored = (count: number): DisplayMessage[] =>
    Array.from({ length: count }, (_, i) => ({ id: i + 1, role: i % 2 ? "assistant" : "user", content: `m${i + 1}`, createdAt: "t" }));
  const user: DisplayMessage = { id: 99, role: "user", content: "nuevo", createdAt: "t" };

  it.each([
    ["fast", false, 8],
    ["fast", true, 8],
    ["reasoning", true, 16],
    ["reasoning", false, 20],
    ["cualquiera", true, 8],
  ])("%s (native %s) sends at most %i messages, opening with a question", (mode, native, limit) => {
    expect(historyLimit(mode, native)).toBe(limit);
    const window = historyWindow(stored(30), user, limit);
    // An even limit cuts an exchange in two: its answer is left out with its question.
    expect(window).toHaveLength(limit - 1);
    expect(window.at(-1)).toBe(user);
    expect(window[0]).toMatchObject({ role: "user", content: `m${30 - limit + 3}` });
  });

  it("the first turn of a new chat is the system message and one user message", () => {
    const list = buildPromptMessages(historyWindow([], user, 8), "nuevo", context());
    expect(list.map((entry) => entry.role)).toEqual(["system", "user"]);
    expect(list[1].content).toBe("nuevo");
  });

  it("only the turn's own user message carries the prompt content; a marker counts as an answer", () => {
    const parts = [
      { type: "text" as const, text: "mira" },
      { type: "image_url" as const, image_url: { url: "data:image/png;base64,AA==" } },
    ];
    const base: DisplayMessage[] = [
      { id: 1, role: "user", content: "antes", createdAt: "t" },
      { id: "assistant-5", role: "assistant", content: "Generacion detenida." },
    ];
    const list = buildPromptMessages(historyWindow(base, user, 8), parts, context());
    expect(list.slice(1)).toEqual([
      { role: "user", content: "antes" },
      { role: "assistant", content: "Generacion detenida." },
      { role: "user", content: parts },
    ]);
  });
});

describe("complete exchanges", () => {
  // Each letter is a message: U a user message, A an answer, F the failure text of a turn that got
  // no answer, S the stop marker (an answer as far as the history goes).
  const message = (code: string, index: number): DisplayMessage => ({
    id: index,
    role: code === "U" ? "user" : "assistant",
    content: `${code}${index}`,
    ...(code === "F" ? { failed: true } : {}),
  });
  const kept = (codes: string) => completeExchanges([...codes].map(message)).map((entry) => entry.content).join(" ");

  it.each([
    ["an empty chat", "", ""],
    ["one exchange", "UA", "U0 A1"],
    ["two exchanges", "UAUA", "U0 A1 U2 A3"],
    ["a user message never answered (the program ended mid-answer)", "UAU", "U0 A1"],
    ["two user messages in a row", "UUA", "U1 A2"],
    ["a refused message and its failure text", "UFUA", "U2 A3"],
    ["a stopped turn's marker", "USUA", "U0 S1 U2 A3"],
    ["an answer without its question", "AUA", "U1 A2"],
    ["two answers in a row", "UAAUA", "U0 A1 U3 A4"],
    ["only failures", "UFUFU", ""],
  ])("%s", (_name, codes, expected) => {
    expect(kept(codes)).toBe(expected);
  });

  it("roles alternate after the system message, ending with the turn's own message", () => {
    const own: DisplayMessage = { id: 99, role: "user", content: "nuevo", createdAt: "t" };
    const base = [..."UFUAUUAUFAAU"].map(message);
    const window = historyWindow(base, own, 8);
    const roles = buildPromptMessages(window, "", context()).map((entry) => entry.role);
    expect(roles[0]).toBe("system");
    roles.slice(1).forEach((role, index, rest) => index > 0 && expect(role).not.toBe(rest[index - 1]));
    expect(window.map((entry) => entry.content)).toEqual(["U2", "A3", "U5", "A6", "nuevo"]);
  });
});

describe("heavy requests and max tokens", () => {
  it.each([
    ["hazme una Tabla", true],
    ["lee el PDF", true],
    ["una web-app", true],
    ["dos tablas", false],
    ["mi api_key", false],
    ["los documentos", false],
    ["haz un análisis", false],
    ["hola", false],
  ])("%s -> %s", (text, heavy) => {
    expect(isHeavyRequest(text)).toBe(heavy);
  });

  it("the tested text adds the prompt content's text after a blank line", () => {
    expect(requestText("  hola ", "")).toBe("hola");
    expect(requestText("", [{ type: "text", text: "Analiza los adjuntos" }])).toBe("\n\nAnaliza los adjuntos");
    expect(isHeavyRequest(requestText("hola", "hola\n\nDOCUMENTO ADJUNTO EXTRAIDO LOCALMENTE: a.txt"))).toBe(true);
  });

  it.each([
    ["fast", 1024, "hola", 640],
    ["fast", 1024, "hazme una tabla", 1400],
    ["fast", 100, "hola", 256],
    ["fast", 100, "hazme una tabla", 1400],
    ["fast", 3000, "hola", 640],
    ["fast", 3000, "hazme una tabla", 3000],
    ["reasoning", 1024, "hola", 1024],
    ["reasoning", 1024, "resume esto", 2200],
    ["reasoning", 4000, "resume esto", 4000],
    ["otro", 1024, "hola", 640],
  ])("%s, M=%i, %s -> %i", (mode, maxTokens, text, expected) => {
    expect(turnMaxTokens(text, mode, maxTokens)).toBe(expected);
  });
});

describe("unansweredQuestion", () => {
  const question: DisplayMessage = { id: 3, role: "user", content: "hola" };
  const answered: DisplayMessage[] = [{ id: 1, role: "user", content: "hola" }, { id: 2, role: "assistant", content: "buenas" }];
  const marker = (failed: boolean): DisplayMessage => ({ id: "assistant-9", role: "assistant", content: "[x]", failed });
  it.each([
    ["the last stored message, the same text", [...answered, question], "hola", question],
    ["behind a failure marker", [...answered, question, marker(true)], "  hola\n", question],
    ["behind a stop marker", [...answered, question, marker(false)], "hola", question],
    ["another text", [...answered, question], "hola!", null],
    ["an answered question", answered, "hola", null],
    ["an empty conversation", [], "hola", null],
  ])("%s", (_name, messages, text, expected) => {
    expect(unansweredQuestion(messages, text)).toBe(expected);
  });
});
