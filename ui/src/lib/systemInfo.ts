import type { SystemInfo } from "./types";

/** Accepts a parsed memory report only when both figures are numbers. */
export function readSystemInfo(value: unknown): SystemInfo {
  const info = value as Partial<SystemInfo> | null;
  if (!info || typeof info.total_ram_gb !== "number" || typeof info.free_ram_gb !== "number") {
    throw new Error("Informe de memoria no valido");
  }
  return { total_ram_gb: info.total_ram_gb, free_ram_gb: info.free_ram_gb };
}
