import type { GgufModel } from "./types";

/** How many recently started models are kept. */
export const maxRecentModels = 8;

export interface RecentModelEntry {
  path: string;
  title: string;
}

function lastSeparatorIndex(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The text after the last "/" or "\" (the whole text when there is neither). */
export function fileNameOf(path: string): string {
  return path.slice(lastSeparatorIndex(path) + 1);
}

/** The folder holding a path: trailing separators dropped, then the text before the last one. */
export function parentFolderOf(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const index = lastSeparatorIndex(trimmed);
  return index < 0 ? path : trimmed.slice(0, index);
}

/** The folder part of a relative model path with "/" separators, or "raiz" for the scanned folder itself. */
export function modelFolderLabel(relativePath: string): string {
  const normalised = relativePath.replace(/\\/g, "/");
  const index = normalised.lastIndexOf("/");
  return index < 0 ? "raiz" : normalised.slice(0, index);
}

/** True for a non-empty path whose last component is named mmproj*.gguf (any letter case). */
export function isProjectorPath(path: string | null | undefined): boolean {
  if (typeof path !== "string" || path === "") return false;
  const name = fileNameOf(path).toLowerCase();
  return name.startsWith("mmproj") && name.endsWith(".gguf");
}

/** "{name} - {folder} ({size} GB)", followed by " - Visión" when the model has a projector. */
export function modelLabel(model: GgufModel): string {
  const label = `${model.name} - ${modelFolderLabel(model.relativePath)} (${model.size_gb.toFixed(1)} GB)`;
  return isProjectorPath(model.mmprojPath) ? `${label} - Visión` : label;
}

/**
 * The recent-model list with `newest` (when given) at its head: entries trimmed, blanks dropped,
 * duplicates compared in lower case removed (the first one wins, in its own letter case), at most 8.
 */
export function mergeRecentModels(
  list: ReadonlyArray<string | null | undefined>,
  newest?: string | null,
): string[] {
  const kept: string[] = [];
  const taken = new Set<string>();
  for (const value of [newest, ...list]) {
    if (!value) continue;
    const trimmed = value.trim();
    if (!trimmed) continue;
    const key = trimmed.toLowerCase();
    if (taken.has(key)) continue;
    taken.add(key);
    kept.push(trimmed);
  }
  return kept.slice(0, maxRecentModels);
}

/** The recent list as shown: titled by the library label, or by the file name when not in the library. */
export function buildRecentModels(
  recentModelPaths: ReadonlyArray<string | null | undefined>,
  models: readonly GgufModel[],
): RecentModelEntry[] {
  return mergeRecentModels(recentModelPaths).map((path) => {
    const model = models.find((entry) => entry.path === path);
    return { path, title: model ? modelLabel(model) : fileNameOf(path) };
  });
}

/** "{size with one decimal} GB". */
export function formatGb(value: number): string {
  return `${value.toFixed(1)} GB`;
}
