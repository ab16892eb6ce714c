import type { ChatMessage, StreamChatOptions } from "../../lib/chatStream";
import type { DisplayMessage, Project } from "../../lib/types";
import type { EditorValues } from "./editorValues";

/** How many of the latest user and assistant messages the memory request quotes. */
export const memoryFragmentSize = 16;

const memorySystemLines = [
  "Eres un asistente que mantiene la memoria persistente de un proyecto.",
  "Debes fusionar la memoria previa con hechos estables, decisiones, preferencias, glosarios y reglas utiles extraidas del chat.",
  "Ignora pedidos momentaneos, ruido conversacional y detalles que no sirvan en futuras sesiones.",
  "Devuelve solo texto plano en bullets cortos.",
  "No uses titulos, no expliques tu proceso y no inventes informacion.",
  "No copies dialogos ni turnos literales del chat.",
  "Si detectas datos personales o preferencias duraderas del usuario, resumelos como hechos directos.",
  "Ejemplo valido: '- El usuario se llama Vrek.'",
  "Ejemplo valido: '- El usuario prefiere traducciones naturales al ingles de Estados Unidos.'",
  "Si no hay nada nuevo realmente reutilizable, devuelve la memoria previa casi intacta.",
];

/**
 * The two messages that ask the model for a new project memory: fixed instructions, then the
 * editor's name, system prompt and memory and the latest 16 user and assistant messages.
 */
export function buildMemoryRequest(messages: readonly DisplayMessage[], editor: EditorValues): ChatMessage[] {
  const name = editor.name.trim();
  const systemPrompt = editor.systemPrompt.trim();
  const memory = editor.memory.trim();
  const fragment = messages
    // A failed turn's bubble is the page's own error text, not something the model said.
    .filter((message) => (message.role === "user" || message.role === "assistant") && !message.failed)
    .slice(-memoryFragmentSize)
    .map((message) => `${message.role === "user" ? "Usuario" : "Asistente"}: ${message.content.trim()}`)
    .join("\n\n");
  const paragraphs = [
    `Nombre del proyecto: ${name || "Sin nombre"}`,
    `System prompt actual:\n${systemPrompt || "[sin system prompt]"}`,
    `Memoria previa:\n${memory || "[sin memoria guardada]"}`,
    `Fragmento reciente del chat:\n${fragment || "[sin mensajes]"}`,
    "Genera una nueva memoria reutilizable breve, concreta y util para futuras conversaciones de este mismo proyecto.",
  ];
  return [
    { role: "system", content: memorySystemLines.join("\n") },
    { role: "user", content: paragraphs.join("\n\n") },
  ];
}

/** The answer budget of a memory request: the draft's maximum tokens held within 256 to 600. */
export function memoryMaxTokens(maxTokens: number): number {
  return Math.min(Math.max(maxTokens, 256), 600);
}

/** Removes one leading bullet mark ("-", "*" or "•") and the blanks after it, then trims. */
function withoutBulletMark(line: string): string {
  return line.replace(/^[-*•]\s*/, "").trim();
}

function lowered(line: string): string {
  return line.toLocaleLowerCase();
}

/**
 * One fact a line, each as "- fact", in the order given; blank lines and one bullet mark per line
 * dropped, and a line whose lower-cased form came before dropped too.
 */
export function normalizeMemory(text: string): string {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = withoutBulletMark(raw.trim());
    if (!line) continue;
    const key = lowered(line);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(`- ${line}`);
  }
  return kept.join("\n");
}

// ASCII word boundaries: without the unicode flag \b and \w know only A-Z, a-z, 0-9 and "_".
const greetingTest = /^(hola|holi|buenas|buenos dias|buen día|buen dia|buenas tardes|buenas noches)\b/i;
const nameTest =
  /\b(?:me llamo|mi nombre es|soy|puedes llamarme)\s+([A-Za-zÁÉÍÓÚáéíóúÑñ][A-Za-zÁÉÍÓÚáéíóúÑñ'-]*)/i;
const contextMinLength = 12;
const contextMaxLength = 140;
const contextCutLength = 137;
const contextLineCount = 3;

/**
 * A memory built without the model: the editor's memory, then what the user's messages show (a
 * greeting, the names the user gave, the latest three longer messages as context), no repeats.
 */
export function fallbackMemory(messages: readonly DisplayMessage[], editorMemory: string): string {
  const lines: string[] = [];
  const noted = new Set<string>();
  for (const line of normalizeMemory(editorMemory).split("\n")) {
    if (!line) continue;
    lines.push(line);
    noted.add(lowered(line));
  }
  const add = (text: string) => {
    const line = `- ${withoutBulletMark(text.trim())}`;
    const key = lowered(line);
    if (noted.has(key)) return;
    noted.add(key);
    lines.push(line);
  };

  const userTexts = messages
    .filter((message) => message.role === "user")
    .map((message) => message.content.replace(/\s+/g, " ").trim())
    .filter((text) => text !== "");

  if (userTexts.some((text) => greetingTest.test(text))) add("El usuario saludo.");

  const context: string[] = [];
  for (const text of userTexts) {
    const named = nameTest.exec(text);
    if (named) {
      const word = named[1];
      add(`El usuario se llama ${word.charAt(0).toUpperCase()}${word.slice(1)}.`);
    } else if (!greetingTest.test(text) && text.length > contextMinLength) {
      context.push(text);
    }
  }
  for (const text of context.slice(-contextLineCount)) {
    const cut = text.length > contextMaxLength ? `${text.slice(0, contextCutLength).trimEnd()}...` : text;
    add(`Contexto reciente del proyecto: ${cut}`);
  }
  return lines.join("\n");
}

export const memoryUpdatedText = "Memoria del proyecto actualizada con el chat actual.";
export const memoryFallbackText =
  "El modelo no devolvio texto util, asi que se guardo un resumen base a partir del chat reciente.";
export const memoryNothingUsableText =
  "No hubo suficiente contenido util en el chat para construir memoria reutilizable.";
export const memoryEngineStoppedText = "Inicia el motor antes de actualizar la memoria del proyecto.";
export const memoryNoMessagesText = "Todavia no hay mensajes en este chat para convertir en memoria.";
export const memoryUpdatingText = "Actualizando memoria reutilizable del proyecto...";
export const memoryNotAppliedText =
  "No se aplico la memoria generada porque editaste la memoria mientras se actualizaba; se conservo tu texto.";

/** What a memory update reads from the page and the page operations it calls. */
export interface MemoryUpdateContext {
  selectedProjectId: number | null;
  engineRunning: boolean;
  messages: readonly DisplayMessage[];
  /** The editor's values when the button was pressed. */
  editor: EditorValues;
  maxTokens: number;
  /** The running server's port and key. */
  port: number;
  apiKey: string;
  stream: (options: StreamChatOptions) => Promise<string>;
  /**
   * The project's values as they stand now: the editor's while the project is still the open one,
   * else the stored ones (null when the project is no longer listed). The new memory is stored
   * with their name and system prompt, and only while their memory is still the one the request
   * was given.
   */
  currentValues: (projectId: number) => EditorValues | null;
  updateProject: (project: Pick<Project, "id" | "name" | "systemPrompt" | "memory">) => Promise<Project>;
  /** Puts the stored record in place of its entry in the project list (the editor follows it while it is open). */
  projectStored: (project: Project) => void;
  /** Reloads the project list in the store's order; the selection stays as the user left it. */
  refreshProjects: () => Promise<unknown>;
  /** Holds the editor's delayed save; the returned function ends it, told whether the list was reloaded. */
  holdProjectSave: () => (reloaded?: boolean) => void;
  /** Stores the editor's waiting edit at once and waits for every save of the editor to end. */
  flushProjectSave: () => Promise<void>;
  setStatus: (text: string | null) => void;
  setError: (text: string | null) => void;
  showError: (failure: unknown) => void;
  setUpdating: (updating: boolean) => void;
}

/**
 * Asks the running model to merge the project's memory with the open conversation and stores the
 * normalised answer, or a summary built without the model when the answer holds nothing usable.
 * The project is the one open when the button was pressed; a failure stores nothing. A memory the
 * user edited while the model worked is the later action and wins: the answer is not stored, the
 * user's text stays whole, and the status says so. The update
 * never changes the selection: the user may have opened another project and chat meanwhile, and
 * stays there. The stored record replaces the project's entry in the list, so its row, and the
 * editor when the project is still open, show the new memory.
 */
export async function runMemoryUpdate(context: MemoryUpdateContext): Promise<void> {
  const projectId = context.selectedProjectId;
  if (projectId === null) return;
  if (!context.engineRunning) {
    context.setError(memoryEngineStoppedText);
    return;
  }
  if (context.messages.length === 0) {
    context.setStatus(memoryNoMessagesText);
    return;
  }
  const messages = context.messages;
  const editor = context.editor;
  context.setUpdating(true);
  context.setError(null);
  context.setStatus(memoryUpdatingText);
  try {
    // An edit waiting for the editor's save is part of what the model is given: it is stored
    // first, so that save can never come after the new memory.
    await context.flushProjectSave();
    const answer = await context.stream({
      port: context.port,
      apiKey: context.apiKey,
      messages: buildMemoryRequest(messages, editor),
      temperature: 0.2,
      topP: 0.9,
      maxTokens: memoryMaxTokens(context.maxTokens),
      onUpdate: () => {},
    });
    let memory = normalizeMemory(answer);
    const usedFallback = memory === "";
    if (usedFallback) memory = fallbackMemory(messages, editor.memory);
    if (memory === "") throw new Error(memoryNothingUsableText);
    // What was typed during the request is stored before the new memory, and a save that becomes
    // due while the memory is stored and listed waits, so neither can put an older memory back.
    await context.flushProjectSave();
    const current = context.currentValues(projectId) ?? editor;
    if (current.memory !== editor.memory) {
      context.setStatus(memoryNotAppliedText);
      return;
    }
    const release = context.holdProjectSave();
    let reloaded = false;
    try {
      const stored = await context.updateProject({
        id: projectId,
        name: current.name,
        systemPrompt: current.systemPrompt,
        memory,
      });
      context.projectStored(stored);
      await context.refreshProjects();
      reloaded = true;
    } finally {
      release(reloaded);
    }
    // A first key typed into the memory while the new one was being stored is kept over it by the
    // editor (and stored by its autosave): the update did not last.
    const after = context.currentValues(projectId);
    const overtyped = after !== null && after.memory !== memory && after.memory !== current.memory;
    context.setStatus(overtyped ? memoryNotAppliedText : usedFallback ? memoryFallbackText : memoryUpdatedText);
  } catch (failure) {
    context.showError(failure);
    context.setStatus(null);
  } finally {
    context.setUpdating(false);
  }
}
