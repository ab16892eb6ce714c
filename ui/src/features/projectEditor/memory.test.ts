import { describe, expect, it, vi } from "vitest";
import type { StreamChatOptions } from "../../lib/chatStream";
import type { DisplayMessage, Project } from "../../lib/types";
import {
  buildMemoryRequest,
  fallbackMemory,
  memoryFallbackText,
  memoryMaxTokens,
  memoryNotAppliedText,
  normalizeMemory,
  runMemoryUpdate,
  type MemoryUpdateContext,
} from "./memory";

let nextId = 1;
function user(content: string): DisplayMessage {
  return { id: nextId++, role: "user", content };
}
function assistant(content: string): DisplayMessage {
  return { id: nextId++, role: "assistant", content };
}

describe("normalizeMemory", () => {
  it.each([
    ["bullets, repeats and blank lines", "Hecho uno\r\n\n* hecho UNO\n• Otro", "- Hecho uno\n- Otro"],
    ["one mark removed only", "-- dato\n**Nombre:** Ana", "- - dato\n- *Nombre:** Ana"],
    ["numbers and titles stay", "1. Uno\n# Titulo\n  -   espaciado  ", "- 1. Uno\n- # Titulo\n- espaciado"],
    ["marks alone and blanks", "  \n-\n *  \n\t", ""],
  ])("%s", (_label, text, expected) => {
    expect(normalizeMemory(text)).toBe(expected);
  });
});

describe("fallbackMemory", () => {
  // 200 characters; after the blanks are joined the cut falls right after a blank.
  const long200 = "a".repeat(136) + "    " + "b".repeat(60);
  it.each([
    ["a greeting", [user("hola que tal")], "", "- El usuario saludo."],
    ["a greeting not at the start", [user("y entonces hola")], "", "- Contexto reciente del proyecto: y entonces hola"],
    ["a greeting glued to a word", [user("holanda")], "", ""],
    ["a name", [user("me llamo ana")], "", "- El usuario se llama Ana."],
    ["a name after soy", [user("Soy estudiante de ingeniería")], "", "- El usuario se llama Estudiante."],
    ["a name with accents and an apostrophe", [user("hola, mi nombre es  Ñandú O'Neil")], "", "- El usuario saludo.\n- El usuario se llama Ñandú."],
    ["soy inside a word", [user("ensoy contenta de verdad")], "", "- Contexto reciente del proyecto: ensoy contenta de verdad"],
    ["no repeat of the memory", [user("Buenas tardes")], "- El usuario saludo.", "- El usuario saludo."],
    ["short texts only", [user("ok"), user("sí"), assistant("una respuesta larga del modelo")], "", ""],
    [
      "a long message cut at 137",
      [user(long200)],
      "",
      `- Contexto reciente del proyecto: ${"a".repeat(136)}...`,
    ],
    [
      "the last three of five context texts, after the memory",
      ["uno", "dos", "tres", "cuatro", "cinco"].map((word) => user(`mensaje numero ${word}\n\n con   saltos`)),
      "* previo",
      [
        "- previo",
        "- Contexto reciente del proyecto: mensaje numero tres con saltos",
        "- Contexto reciente del proyecto: mensaje numero cuatro con saltos",
        "- Contexto reciente del proyecto: mensaje numero cinco con saltos",
      ].join("\n"),
    ],
  ])("%s", (_label, messages, memory, expected) => {
    expect(fallbackMemory(messages, memory)).toBe(expected);
  });

  it("reads the user messages of the whole conversation", () => {
    const messages = [user("me llamo Vrek"), ...Array.from({ length: 39 }, (_, i) => assistant(`respuesta ${i}`))];
    expect(fallbackMemory(messages, "")).toBe("- El usuario se llama Vrek.");
  });
});

describe("buildMemoryRequest", () => {
  it("quotes the last 16 messages of a 40-message chat under the editor's values", () => {
    const messages = Array.from({ length: 40 }, (_, i) => (i % 2 === 0 ? user(` pregunta ${i} `) : assistant(`respuesta ${i}`)));
    messages[39] = assistant("Generacion detenida.");
    const [system, request] = buildMemoryRequest(messages, { name: "  Plan  ", systemPrompt: " ", memory: "- dato\n" });
    expect(system.role).toBe("system");
    const lines = (system.content as string).split("\n");
    expect(lines).toHaveLength(10);
    expect(lines[0]).toBe("Eres un asistente que mantiene la memoria persistente de un proyecto.");
    expect(lines[7]).toBe("Ejemplo valido: '- El usuario se llama Vrek.'");
    expect(lines[9]).toBe("Si no hay nada nuevo realmente reutilizable, devuelve la memoria previa casi intacta.");

    const expectedFragment = messages
      .slice(24)
      .map((m) => `${m.role === "user" ? "Usuario" : "Asistente"}: ${m.content.trim()}`)
      .join("\n\n");
    expect(request).toEqual({
      role: "user",
      content: [
        "Nombre del proyecto: Plan",
        "System prompt actual:\n[sin system prompt]",
        "Memoria previa:\n- dato",
        `Fragmento reciente del chat:\n${expectedFragment}`,
        "Genera una nueva memoria reutilizable breve, concreta y util para futuras conversaciones de este mismo proyecto.",
      ].join("\n\n"),
    });
    expect(expectedFragment.startsWith("Usuario: pregunta 24\n\nAsistente: respuesta 25")).toBe(true);
    expect(expectedFragment.endsWith("Asistente: Generacion detenida.")).toBe(true);
  });

  it("leaves out the error text of a failed turn", () => {
    const failed: DisplayMessage = { ...assistant("[Error de conexion: el servidor local no respondio correctamente.]"), failed: true };
    const [, request] = buildMemoryRequest([user("hola"), failed, user("me llamo Ana"), assistant("Hola Ana.")], {
      name: "Plan",
      systemPrompt: "",
      memory: "",
    });
    expect(request.content).toContain("Fragmento reciente del chat:\nUsuario: hola\n\nUsuario: me llamo Ana\n\nAsistente: Hola Ana.\n\n");
  });

  it("fills the empty parts", () => {
    const [, request] = buildMemoryRequest([], { name: "", systemPrompt: "", memory: "" });
    expect(request.content).toBe(
      [
        "Nombre del proyecto: Sin nombre",
        "System prompt actual:\n[sin system prompt]",
        "Memoria previa:\n[sin memoria guardada]",
        "Fragmento reciente del chat:\n[sin mensajes]",
        "Genera una nueva memoria reutilizable breve, concreta y util para futuras conversaciones de este mismo proyecto.",
      ].join("\n\n"),
    );
  });

  it.each([
    [100, 256],
    [1024, 600],
    [300, 300],
  ])("answer budget for maxTokens %i is %i", (maxTokens, expected) => {
    expect(memoryMaxTokens(maxTokens)).toBe(expected);
  });
});

describe("runMemoryUpdate", () => {
  const stored: Project = { id: 7, name: "Plan", systemPrompt: "sp", memory: "", createdAt: "", updatedAt: "" };

  function context(answer: string | Error, overrides: Partial<MemoryUpdateContext> = {}) {
    const calls: string[] = [];
    const ctx: MemoryUpdateContext = {
      selectedProjectId: 7,
      engineRunning: true,
      messages: [user("hola que tal")],
      editor: { name: "Plan", systemPrompt: "sp", memory: "" },
      maxTokens: 1024,
      port: 8080,
      apiKey: "clave",
      stream: vi.fn(async (_options: StreamChatOptions) => {
        calls.push("stream");
        if (answer instanceof Error) throw answer;
        return answer;
      }),
      currentValues: () => ({ name: "Plan editado", systemPrompt: "sp nuevo", memory: "" }),
      updateProject: vi.fn(async (project) => {
        calls.push("update");
        return { ...stored, ...project };
      }),
      projectStored: vi.fn((record: Project) => calls.push(`stored:${record.memory}`)),
      refreshProjects: vi.fn(async () => calls.push("refresh")),
      flushProjectSave: vi.fn(async () => {
        calls.push("flush");
      }),
      holdProjectSave: () => {
        calls.push("hold");
        return (reloaded) => calls.push(reloaded ? "release:reloaded" : "release");
      },
      setStatus: vi.fn((text) => calls.push(`status:${text}`)),
      setError: vi.fn((text) => calls.push(`error:${text}`)),
      showError: vi.fn((failure) => calls.push(`showError:${failure instanceof Error ? failure.message : failure}`)),
      setUpdating: vi.fn((on) => calls.push(`updating:${on}`)),
      ...overrides,
    };
    return { ctx, calls };
  }

  it("stores the normalised answer with the name and prompt read at store time", async () => {
    const { ctx, calls } = context("Hecho uno\n\n* hecho UNO\n• Otro");
    await runMemoryUpdate(ctx);
    expect(ctx.stream).toHaveBeenCalledWith(
      expect.objectContaining({ port: 8080, apiKey: "clave", temperature: 0.2, topP: 0.9, maxTokens: 600 }),
    );
    expect(vi.mocked(ctx.stream).mock.calls[0][0]).not.toHaveProperty("signal");
    expect(ctx.updateProject).toHaveBeenCalledWith({
      id: 7,
      name: "Plan editado",
      systemPrompt: "sp nuevo",
      memory: "- Hecho uno\n- Otro",
    });
    // The list is reloaded without a preferred project: the selection stays where the user is.
    expect(ctx.refreshProjects).toHaveBeenCalledWith();
    expect(calls).toEqual([
      "updating:true",
      "error:null",
      "status:Actualizando memoria reutilizable del proyecto...",
      "flush",
      "stream",
      "flush",
      "hold",
      "update",
      "stored:- Hecho uno\n- Otro",
      "refresh",
      "release:reloaded",
      "status:Memoria del proyecto actualizada con el chat actual.",
      "updating:false",
    ]);
  });

  it("falls back to the summary when the answer is blank", async () => {
    const { ctx, calls } = context("  \n \n");
    await runMemoryUpdate(ctx);
    expect(ctx.updateProject).toHaveBeenCalledWith(expect.objectContaining({ memory: "- El usuario saludo." }));
    expect(calls).toContain(
      "status:El modelo no devolvio texto util, asi que se guardo un resumen base a partir del chat reciente.",
    );
  });

  it.each([
    ["nothing usable", "", [user("ok"), user("sí")], "No hubo suficiente contenido util en el chat para construir memoria reutilizable."],
    ["a stream failure", new Error("Error en el servidor local: 500 Internal Server Error"), [user("hola")], "Error en el servidor local: 500 Internal Server Error"],
  ] as const)("stores nothing on %s", async (_label, answer, messages, text) => {
    const { ctx, calls } = context(answer, { messages });
    await runMemoryUpdate(ctx);
    expect(ctx.updateProject).not.toHaveBeenCalled();
    expect(calls.slice(-3)).toEqual([`showError:${text}`, "status:null", "updating:false"]);
  });

  it("asks nothing when the waiting edit cannot be stored first", async () => {
    const { ctx, calls } = context("- dato", {
      flushProjectSave: vi.fn(async () => {
        throw "Failed to update project: database is locked";
      }),
    });
    await runMemoryUpdate(ctx);
    expect(ctx.stream).not.toHaveBeenCalled();
    expect(ctx.updateProject).not.toHaveBeenCalled();
    expect(calls.slice(-3)).toEqual(["showError:Failed to update project: database is locked", "status:null", "updating:false"]);
  });

  it("reports a refusal of the store and does not reload", async () => {
    const { ctx, calls } = context("- dato", {
      updateProject: vi.fn(async () => {
        throw "El proyecto debe tener un nombre.";
      }),
    });
    await runMemoryUpdate(ctx);
    expect(ctx.projectStored).not.toHaveBeenCalled();
    expect(ctx.refreshProjects).not.toHaveBeenCalled();
    expect(calls.slice(-4)).toEqual(["release", "showError:El proyecto debe tener un nombre.", "status:null", "updating:false"]);
  });

  // The memory the user holds when the update comes to store, then after it stored and reloaded.
  it.each([
    { case: "typed while the model worked", before: "- a mano", after: "- a mano", stores: false, applied: false },
    { case: "first typed while the new memory was stored", before: "", after: "x", stores: true, applied: false },
    { case: "untouched, the record not shown yet", before: "", after: "", stores: true, applied: true },
    { case: "untouched, the new memory shown", before: "", after: "- El usuario saludo.", stores: true, applied: true },
  ])("a memory $case", async ({ before, after, stores, applied }) => {
    let memory = before;
    const { ctx, calls } = context("  ", {
      currentValues: () => ({ name: "Plan", systemPrompt: "sp", memory }),
      refreshProjects: vi.fn(async () => {
        memory = after;
      }),
    });
    await runMemoryUpdate(ctx);
    expect(vi.mocked(ctx.updateProject).mock.calls.length).toBe(stores ? 1 : 0);
    expect(ctx.showError).not.toHaveBeenCalled();
    expect(calls.slice(-2)).toEqual([
      `status:${applied ? memoryFallbackText : memoryNotAppliedText}`,
      "updating:false",
    ]);
  });

  it.each([
    ["no project", { selectedProjectId: null }, []],
    ["engine stopped", { engineRunning: false }, ["error:Inicia el motor antes de actualizar la memoria del proyecto."]],
    ["no messages", { messages: [] }, ["status:Todavia no hay mensajes en este chat para convertir en memoria."]],
  ] as const)("makes no request with %s", async (_label, overrides, expected) => {
    const { ctx, calls } = context("- dato", overrides as Partial<MemoryUpdateContext>);
    await runMemoryUpdate(ctx);
    expect(ctx.stream).not.toHaveBeenCalled();
    expect(calls).toEqual(expected);
  });
});
