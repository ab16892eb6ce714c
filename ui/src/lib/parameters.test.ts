import { describe, expect, it } from "vitest";
import {
  contextSizeLabel,
  gpuLayersLabel,
  maxTokensLabel,
  parameterHints,
  temperatureLabel,
  threadsLabel,
  topPLabel,
} from "./parameters";

describe("grading words", () => {
  it.each([
    [temperatureLabel, [[0.44, "Muy controlada"], [0.45, "Equilibrada"], [0.85, "Creativa"], [1.25, "Muy libre"]]],
    [topPLabel, [[0.44, "Muy enfocada"], [0.45, "Enfocada"], [0.75, "Flexible"], [0.92, "Muy abierta"]]],
    [maxTokensLabel, [[699, "Corta"], [700, "Media"], [1600, "Larga"], [2800, "Muy larga"], [8000, "Muy larga"]]],
    [contextSizeLabel, [[4095, "Ligero"], [4096, "Normal"], [8192, "Amplio"], [16384, "Muy amplio"]]],
    [gpuLayersLabel, [[-1, "Solo CPU"], [0, "Solo CPU"], [19, "GPU baja"], [20, "GPU media"], [60, "GPU alta"]]],
    [threadsLabel, [[4, "Bajo"], [8, "Normal"], [9, "Alto"], [16, "Alto"], [17, "Muy alto"]]],
  ] as const)("%o", (label, cases) => {
    for (const [value, word] of cases) expect(label(value)).toBe(word);
  });
});

describe("parameterHints", () => {
  it.each([
    ["4 GB free, no model", 4, 0, "768 o 1024", "4096"],
    ["nothing reported yet", 0, 0, "768 o 1024", "4096"],
    ["16 GB free, 4 GB model", 16, 4, "1536 o 2048", "8192 o 12288"],
    ["24 GB free, 3 GB model", 24, 3, "1536 o 2048", "8192 o 16384"],
    ["12 GB model, 6 GB free", 6, 12, "1024 o 1536", "4096 o 8192"],
    ["12 GB model, 32 GB free", 32, 12, "1024 o 1536", "4096 o 8192"],
    ["12 GB model, 5 GB free", 5, 12, "768 o 1024", "4096"],
    ["20 GB model, 64 GB free", 64, 20, "768 o 1024", "4096"],
  ])("%s", (_name, free, size, tokens, context) => {
    const hints = parameterHints(free, size, 8);
    expect(hints.maxTokens).toBe(`Referencia equilibrada para este equipo y modelo: ${tokens}`);
    expect(hints.contextSize).toBe(`Referencia equilibrada para este equipo y modelo: ${context}`);
    expect(hints.temperature).toBe("Referencia equilibrada: 0.60 a 0.80");
    expect(hints.topP).toBe("Referencia equilibrada: 0.85 a 0.95");
  });

  it.each([
    [20, "Referencia inicial: 10 a 25 con 6-8 GB VRAM; 25 a 45 con 10-12 GB"],
    [18, "Referencia inicial: 10 a 25 con 6-8 GB VRAM; 25 a 45 con 10-12 GB"],
    [12, "Referencia inicial: 20 a 40 con 6-8 GB VRAM; 40 a 70 con 10+ GB"],
    [10, "Referencia inicial: 20 a 40 con 6-8 GB VRAM; 40 a 70 con 10+ GB"],
    [9.9, "Referencia inicial: 20 a 50"],
  ])("GPU hint for a %s GB model", (size, hint) => {
    expect(parameterHints(64, size, 8).gpuLayers).toBe(hint);
  });

  it.each([
    [8, "6 o 8"],
    [4, "4"],
    [2, "4 o 2"],
    [6, "4 o 6"],
    [16, "14 o 16"],
    [0, "4"],
  ])("thread hint with %s logical processors", (cpus, list) => {
    expect(parameterHints(8, 1, cpus).threads).toBe(`Referencia equilibrada en este equipo: ${list} hilos`);
  });
});
