import type { AppSettings } from "./types";

/** Port of the local inference server: used for the engine start and every chat request. */
export const inferencePort = 8080;

/** Local-storage key set once the recent-model list has been reset on this installation. */
export const startedModelHistoryKey = "quillmere.started-model-history.v1";

/** Engine progress texts: stored as status like any other but never shown in the status box. */
export const engineProgressTexts: readonly string[] = [
  "Iniciando motor local...",
  "Motor local iniciado.",
  "Motor detenido.",
  "Deteniendo modelo actual...",
  "Nuevo modelo iniciado.",
];

/** Settings in effect until the stored record has been read; equal to the store's defaults. */
export const defaultSettings: AppSettings = Object.freeze({
  modelsDirectory: null,
  lastModelPath: null,
  recentModelPaths: [],
  temperature: 0.7,
  topP: 0.95,
  maxTokens: 1024,
  contextSize: 4096,
  gpuLayers: 99,
  threads: 8,
  responseMode: "fast",
}) as AppSettings;
