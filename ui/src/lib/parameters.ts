/** Grading words of the model parameters and the suggestions behind the advanced hints. */

/** The six numeric parameters the panel edits. */
export type ParameterKey = "temperature" | "topP" | "maxTokens" | "contextSize" | "gpuLayers" | "threads";

export function temperatureLabel(value: number): string {
  if (value < 0.45) return "Muy controlada";
  if (value < 0.85) return "Equilibrada";
  if (value < 1.25) return "Creativa";
  return "Muy libre";
}

export function topPLabel(value: number): string {
  if (value < 0.45) return "Muy enfocada";
  if (value < 0.75) return "Enfocada";
  if (value < 0.92) return "Flexible";
  return "Muy abierta";
}

export function maxTokensLabel(value: number): string {
  if (value < 700) return "Corta";
  if (value < 1600) return "Media";
  if (value < 2800) return "Larga";
  return "Muy larga";
}

export function contextSizeLabel(value: number): string {
  if (value < 4096) return "Ligero";
  if (value < 8192) return "Normal";
  if (value < 16384) return "Amplio";
  return "Muy amplio";
}

export function gpuLayersLabel(value: number): string {
  if (value <= 0) return "Solo CPU";
  if (value < 20) return "GPU baja";
  if (value < 60) return "GPU media";
  return "GPU alta";
}

export function threadsLabel(value: number): string {
  if (value <= 4) return "Bajo";
  if (value <= 8) return "Normal";
  if (value <= 16) return "Alto";
  return "Muy alto";
}

/** Which of the four memory/size tiers a machine and model fall into (0 = tightest). */
function memoryTier(freeGb: number, sizeGb: number): 0 | 1 | 2 | 3 {
  if (freeGb < 6 || sizeGb >= 18) return 0;
  if (freeGb < 12 || sizeGb >= 10) return 1;
  if (freeGb < 20 || sizeGb >= 6) return 2;
  return 3;
}

export function suggestedMaxTokens(freeGb: number, sizeGb: number): number {
  return [768, 1024, 1536, 2048][memoryTier(freeGb, sizeGb)];
}

export function suggestedContextSize(freeGb: number, sizeGb: number): number {
  return [4096, 8192, 12288, 16384][memoryTier(freeGb, sizeGb)];
}

export function suggestedThreads(cpus: number): number {
  return Math.max(4, cpus - 2);
}

export interface ParameterHints {
  temperature: string;
  topP: string;
  maxTokens: string;
  contextSize: string;
  gpuLayers: string;
  threads: string;
}

/** The six hint texts of the advanced tab, from free memory, the model's size and the processor count. */
export function parameterHints(freeGb: number, sizeGb: number, cpus: number): ParameterHints {
  const tokens = suggestedMaxTokens(freeGb, sizeGb);
  const tokenRange = tokens >= 1536 ? "1536 o 2048" : tokens >= 1024 ? "1024 o 1536" : "768 o 1024";

  const context = suggestedContextSize(freeGb, sizeGb);
  const contextRange =
    context <= 4096 ? "4096" : context <= 8192 ? "4096 o 8192" : context <= 12288 ? "8192 o 12288" : "8192 o 16384";

  const gpuLayers =
    sizeGb >= 18
      ? "Referencia inicial: 10 a 25 con 6-8 GB VRAM; 25 a 45 con 10-12 GB"
      : sizeGb >= 10
        ? "Referencia inicial: 20 a 40 con 6-8 GB VRAM; 40 a 70 con 10+ GB"
        : "Referencia inicial: 20 a 50";

  const threads = suggestedThreads(cpus);
  const threadList: number[] = [];
  for (const value of [threads, Math.min(cpus, threads + 2)]) {
    if (value > 0 && !threadList.includes(value)) threadList.push(value);
  }

  return {
    temperature: "Referencia equilibrada: 0.60 a 0.80",
    topP: "Referencia equilibrada: 0.85 a 0.95",
    maxTokens: `Referencia equilibrada para este equipo y modelo: ${tokenRange}`,
    contextSize: `Referencia equilibrada para este equipo y modelo: ${contextRange}`,
    gpuLayers,
    threads: `Referencia equilibrada en este equipo: ${threadList.join(" o ")} hilos`,
  };
}

/** One parameter as the panel shows it on both tabs. */
export interface ParameterSpec {
  key: ParameterKey;
  /** Tab "Básico": the plain name and what the parameter does. */
  basicTitle: string;
  description: string;
  /** Tab "Avanzado": the technical name. */
  advancedTitle: string;
  /** The grading word of a value. */
  label: (value: number) => string;
  /** The value as the basic tab writes it beside its slider. */
  valueText: (value: number) => string;
  /** The slider's range and step; null for a parameter edited in a number field on both tabs. */
  slider: { min: number; max: number; step: number } | null;
  /** How the advanced tab edits it: the same slider, or a number field. */
  advancedControl: "slider" | "number";
}

const twoDecimals = (value: number) => value.toFixed(2);

/** The six parameters, in the panel's order: three for the next request, three for the next engine start. */
export const parameterTable: Record<ParameterKey, ParameterSpec> = {
  temperature: {
    key: "temperature",
    basicTitle: "Creatividad",
    description: "Controla si responde de forma más precisa o más imaginativa.",
    advancedTitle: "Temperature",
    label: temperatureLabel,
    valueText: twoDecimals,
    slider: { min: 0, max: 2, step: 0.05 },
    advancedControl: "slider",
  },
  topP: {
    key: "topP",
    basicTitle: "Variedad",
    description: "Decide cuán abierta o conservadora será la respuesta.",
    advancedTitle: "Top P",
    label: topPLabel,
    valueText: twoDecimals,
    slider: { min: 0, max: 1, step: 0.01 },
    advancedControl: "slider",
  },
  maxTokens: {
    key: "maxTokens",
    basicTitle: "Respuesta",
    description: "Define si la respuesta será más corta o más desarrollada.",
    advancedTitle: "Max tokens",
    label: maxTokensLabel,
    valueText: (value) => `${value} tokens`,
    slider: { min: 256, max: 4096, step: 128 },
    advancedControl: "number",
  },
  contextSize: {
    key: "contextSize",
    basicTitle: "Memoria del chat",
    description: "Cuánto contexto puede recordar el modelo durante la conversación.",
    advancedTitle: "Context size",
    label: contextSizeLabel,
    valueText: String,
    slider: null,
    advancedControl: "number",
  },
  gpuLayers: {
    key: "gpuLayers",
    basicTitle: "Uso de GPU",
    description: "Define cuánta carga intentará mover a la tarjeta gráfica.",
    advancedTitle: "GPU layers",
    label: gpuLayersLabel,
    valueText: String,
    slider: null,
    advancedControl: "number",
  },
  threads: {
    key: "threads",
    basicTitle: "Trabajo de CPU",
    description: "Ajusta cuántos hilos del procesador usa la app.",
    advancedTitle: "Threads",
    label: threadsLabel,
    valueText: String,
    slider: null,
    advancedControl: "number",
  },
};

/** The parameters that act on the next request, and those that act on the next engine start. */
export const requestParameters: readonly ParameterKey[] = ["temperature", "topP", "maxTokens"];
export const engineParameters: readonly ParameterKey[] = ["contextSize", "gpuLayers", "threads"];
