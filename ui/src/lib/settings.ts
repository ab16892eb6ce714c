import { engineProgressTexts } from "./constants";
import type { AppSettings } from "./types";

const parameterKeys = [
  "temperature",
  "topP",
  "maxTokens",
  "contextSize",
  "gpuLayers",
  "threads",
  "responseMode",
] as const satisfies ReadonlyArray<keyof AppSettings>;

/** The draft differs from the stored copy in a model parameter or the response mode. */
export function settingsDirty(draft: AppSettings, saved: AppSettings): boolean {
  return parameterKeys.some((key) => draft[key] !== saved[key]);
}

/** The status text the status box shows: none for the engine's own progress texts. */
export function visibleStatusOf(statusMessage: string | null): string | null {
  if (statusMessage === null || engineProgressTexts.includes(statusMessage)) return null;
  return statusMessage;
}

/** The processor count the hints use: the web view's, or the configured threads when it gives none. */
export function logicalCpuCountOf(hardwareConcurrency: number | undefined, threads: number): number {
  return hardwareConcurrency ? hardwareConcurrency : threads;
}
