import { describe, expect, it } from "vitest";
import { defaultSettings } from "./constants";
import { engineBadgeLooks, engineButtonLook, engineStateOf } from "./engineState";
import { logicalCpuCountOf, settingsDirty, visibleStatusOf } from "./settings";

describe("settingsDirty", () => {
  it.each([
    ["temperature", 0.75],
    ["topP", 0.5],
    ["maxTokens", 2048],
    ["contextSize", 8192],
    ["gpuLayers", 0],
    ["threads", 4],
    ["responseMode", "reasoning"],
  ])("a changed %s makes the draft dirty", (key, value) => {
    expect(settingsDirty({ ...defaultSettings, [key]: value }, defaultSettings)).toBe(true);
  });

  it("ignores the folder, the selected model and the recent list", () => {
    const draft = {
      ...defaultSettings,
      modelsDirectory: "/m",
      lastModelPath: "/m/a.gguf",
      recentModelPaths: ["/m/a.gguf"],
    };
    expect(settingsDirty(draft, defaultSettings)).toBe(false);
  });
});

describe("visibleStatusOf", () => {
  it.each([
    [null, null],
    ["Iniciando motor local...", null],
    ["Motor local iniciado.", null],
    ["Motor detenido.", null],
    ["Deteniendo modelo actual...", null],
    ["Nuevo modelo iniciado.", null],
    ["Modelo activo actualizado.", "Modelo activo actualizado."],
  ])("%s", (status, visible) => {
    expect(visibleStatusOf(status)).toBe(visible);
  });
});

describe("logicalCpuCountOf", () => {
  it("falls back to the configured threads when the web view gives no count", () => {
    expect(logicalCpuCountOf(12, 8)).toBe(12);
    expect(logicalCpuCountOf(0, 8)).toBe(8);
    expect(logicalCpuCountOf(undefined, 6)).toBe(6);
  });
});

describe("engine states", () => {
  it.each([
    [false, false, true, "stopped", "Motor detenido", "Iniciar", false],
    [false, false, false, "stopped", "Motor detenido", "Iniciar", true],
    [true, false, true, "starting", "Iniciando motor", "Iniciando", true],
    [true, true, true, "starting", "Iniciando motor", "Iniciando", true],
    [false, true, true, "running", "Motor activo", "Detener", false],
    [false, true, false, "running", "Motor activo", "Detener", false],
  ] as const)(
    "starting=%s running=%s model=%s -> %s",
    (starting, running, hasModel, state, badge, button, disabled) => {
      const engineState = engineStateOf(starting, running);
      expect(engineState).toBe(state);
      expect(engineBadgeLooks[engineState].text).toBe(badge);
      expect(engineButtonLook(engineState, hasModel)).toEqual({ text: button, disabled });
    },
  );

  it("uses the badge colours of each state", () => {
    expect(engineBadgeLooks.stopped.colours).toBe("bg-idle-tint text-idle");
    expect(engineBadgeLooks.starting.colours).toBe("bg-progress-tint text-progress");
    expect(engineBadgeLooks.running.colours).toBe("bg-success-soft text-success");
  });
});
