import type { ChatContentPart, ChatMessage } from "../../lib/chatStream";
import type { DisplayMessage, GgufModel } from "../../lib/types";

/** The content of the turn's own user message as it goes to the model: text, or text and images. */
export type PromptContent = string | ChatContentPart[];

/** What the system message is made of: the editor's copy of the project and the response mode. */
export interface PromptContext {
  systemPrompt: string;
  memory: string;
  responseMode: string;
  nativeReasoning: boolean;
}

const nativeReasoningPattern = /(?:gpt-oss|deepseek-r1|(?:^|[\W_])r1(?:[\W_]|$)|qwq|thinking|reason(?:er|ing)?|o1|o3|o4)/i;

// Without the "u" flag, \b is an ASCII word boundary: "tablas" and "api_key" do not count.
const heavyRequestPattern =
  /\b(codigo|code|html|css|javascript|typescript|react|tailwind|python|rust|java|kotlin|swift|php|sql|bash|shell|powershell|api|script|funcion|componente|landing|web|tabla|analiza|analisis|resume|resumen|documento|archivo|pdf|docx|csv|json|markdown)\b/i;

/**
 * A model counts as reasoning by itself when its name, relative path or path (folders included)
 * names a known reasoning family; "r1" only as a token of its own, "o1", "o3" and "o4" anywhere.
 */
export function nativeReasoningModel(model: GgufModel | null | undefined): boolean {
  if (!model) return false;
  const text = [model.name ?? "", model.relativePath ?? "", model.path ?? ""].join(" ").toLowerCase();
  return nativeReasoningPattern.test(text);
}

/** Only "reasoning" selects the reasoning mode; every other stored text is the fast mode. */
export function isReasoningMode(responseMode: string): boolean {
  return responseMode === "reasoning";
}

/** How many conversation messages a turn sends. */
export function historyLimit(responseMode: string, nativeReasoning: boolean): number {
  if (!isReasoningMode(responseMode)) return 8;
  return nativeReasoning ? 16 : 20;
}

const outputFormatLines = [
  "FORMATO DE SALIDA",
  "Responde con Markdown limpio y facil de leer.",
  "Usa listas con viñetas o numeradas cuando enumeres puntos o pasos.",
  "Usa tablas Markdown cuando compares opciones, campos o datos estructurados y eso mejore la lectura.",
  "Cuando compartas codigo, usa bloques de codigo con triple backtick y especifica el lenguaje si lo conoces.",
  "Nunca entregues codigo multilinea en una sola linea.",
  "Separa secciones con lineas en blanco cuando ayude a la claridad.",
  "Si el usuario pide un formato concreto, prioriza ese formato.",
];

const nativeReasoningLines = [
  "MODO DE RESPUESTA",
  "Razonar.",
  "Este modelo parece tener capacidad de razonamiento nativo.",
  "Usa esa capacidad para analizar mejor antes de responder, pero entrega una respuesta final clara y util.",
];

const otherReasoningLines = [
  "MODO DE RESPUESTA",
  "Razonar.",
  "Este modelo no parece tener razonamiento nativo dedicado.",
  "Aun asi, responde con mayor profundidad, verificando pasos y supuestos cuando sea util.",
  "Toma mas tiempo para elaborar una respuesta mas precisa antes de cerrarla.",
];

const fastLines = [
  "MODO DE RESPUESTA",
  "Rapido.",
  "Responde de forma directa y breve.",
  "No desarrolles razonamiento largo ni explicaciones paso a paso salvo que el usuario lo pida explicitamente.",
  "Prioriza velocidad, claridad y una respuesta final corta.",
];

/** The one system message's text: project instructions, memory, output rules, response mode. */
export function systemMessageText(context: PromptContext): string {
  const sections: string[][] = [];
  const systemPrompt = context.systemPrompt.trim();
  if (systemPrompt) {
    sections.push([
      "INSTRUCCIONES DEL SISTEMA (MAXIMA PRIORIDAD)",
      "Debes seguir estas instrucciones por encima del estilo por defecto del modelo.",
      "Si una peticion del usuario entra en conflicto con estas instrucciones, prioriza estas instrucciones.",
      systemPrompt,
    ]);
  }
  const memory = context.memory.trim();
  if (memory) sections.push(["MEMORIA DEL PROYECTO", memory]);
  sections.push(outputFormatLines);
  if (!isReasoningMode(context.responseMode)) sections.push(fastLines);
  else sections.push(context.nativeReasoning ? nativeReasoningLines : otherReasoningLines);
  return sections.map((lines) => lines.join("\n")).join("\n\n");
}

/**
 * The complete exchanges of a conversation, in order: each user message directly followed by its
 * answer. A user message that never got one (its turn failed, was refused, or the program ended
 * mid-answer), the failure text shown in its place, and an answer without its question are left
 * out, so user and assistant alternate and a failed turn is never sent again.
 */
export function completeExchanges(messages: readonly DisplayMessage[]): DisplayMessage[] {
  const kept: DisplayMessage[] = [];
  for (let i = 0; i < messages.length - 1; i++) {
    const question = messages[i];
    const answer = messages[i + 1];
    if (question.role === "user" && answer.role === "assistant" && !answer.failed) {
      kept.push(question, answer);
      i++;
    }
  }
  return kept;
}

/**
 * The question of the conversation's last stored message when it is the user's, got no stored
 * answer, and reads `text` (the store keeps messages trimmed): the same question sent again after
 * a failed or stopped turn, which is not stored a second time. Entries that were never stored
 * (markers of failed or stopped turns) are passed over.
 */
export function unansweredQuestion(messages: readonly DisplayMessage[], text: string): DisplayMessage | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const entry = messages[i];
    if (typeof entry.id !== "number") continue;
    return entry.role === "user" && entry.content === text.trim() ? entry : null;
  }
  return null;
}

/**
 * The conversation's complete exchanges as the turn began, then its stored user message; at most
 * `limit` of them, taken from the end in whole exchanges, so that the window opens with a
 * question: chat templates that require the user to speak first after the system message would
 * otherwise refuse every long chat.
 */
export function historyWindow(
  base: readonly DisplayMessage[],
  storedUser: DisplayMessage,
  limit: number,
): DisplayMessage[] {
  const window = [...completeExchanges(base), storedUser].slice(-limit);
  return window.length > 1 && window[0].role !== "user" ? window.slice(1) : window;
}

/**
 * The request's messages: the system message, then the window in order; the last entry, when it is
 * the user's and the turn has prompt content, carries that content (document text and images).
 */
export function buildPromptMessages(
  window: DisplayMessage[],
  promptContent: PromptContent,
  context: PromptContext,
): ChatMessage[] {
  const list: ChatMessage[] = [{ role: "system", content: systemMessageText(context) }];
  window.forEach((entry, index) => {
    const last = index === window.length - 1;
    const content = last && entry.role === "user" && promptContent.length > 0 ? promptContent : entry.content;
    list.push({ role: entry.role, content });
  });
  return list;
}

/** The text of a prompt content: itself, or the text of its text part. */
export function promptContentText(promptContent: PromptContent): string {
  if (typeof promptContent === "string") return promptContent;
  const part = promptContent.find((entry) => entry.type === "text");
  return part && part.type === "text" ? part.text : "";
}

/** The text the keyword test looks at: the typed text, and the prompt content when there is one. */
export function requestText(typedText: string, promptContent: PromptContent): string {
  const typed = typedText.trim();
  if (promptContent.length === 0) return typed;
  return `${typed}\n\n${promptContentText(promptContent)}`;
}

/** A request that asks for code, tables, analysis or documents. */
export function isHeavyRequest(text: string): boolean {
  return heavyRequestPattern.test(text);
}

/** The turn's max_tokens from the mode, the draft's maxTokens and the keyword test. */
export function turnMaxTokens(text: string, responseMode: string, maxTokens: number): number {
  const heavy = isHeavyRequest(text);
  if (isReasoningMode(responseMode)) return heavy ? Math.max(maxTokens, 2200) : maxTokens;
  return heavy ? Math.max(maxTokens, 1400) : Math.max(256, Math.min(maxTokens, 640));
}
