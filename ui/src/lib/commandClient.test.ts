import { afterEach, describe, expect, it, vi } from "vitest";
import { commandClient, invokeCommand, openFileDialog, openUrl } from "./commandClient";
import { failureText } from "./failures";

function installShell(answer: (name: string, args?: Record<string, unknown>) => unknown) {
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => answer(name, args));
  window.corvixShell = { invoke };
  return invoke;
}

afterEach(() => {
  delete window.corvixShell;
});

describe("commandClient", () => {
  it("sends each command with its exact argument object", async () => {
    const invoke = installShell(() => null);
    const settings = { modelsDirectory: null, lastModelPath: null, recentModelPaths: [], temperature: 0.7, topP: 0.95, maxTokens: 1024, contextSize: 4096, gpuLayers: 99, threads: 8, responseMode: "fast" };
    await commandClient.getAppSettings();
    await commandClient.updateAppSettings(settings);
    await commandClient.updateProject({ id: 3, name: "P", systemPrompt: "S", memory: "M" });
    await commandClient.createChat(3);
    await commandClient.createChat(3, "Titulo");
    await commandClient.moveChatToProject(4, 5);
    await commandClient.appendMessage(4, "user", "hola");
    await commandClient.scanGgufModels("/m");
    await commandClient.startLlamaServer({ modelPath: "/m/a.gguf", mmprojPath: null, port: 8080, ctxSize: 4096, nGpuLayers: 99, threads: 8 });
    await commandClient.stopLlamaServer();
    expect(invoke.mock.calls).toEqual([
      ["get_app_settings", {}],
      ["update_app_settings", { settings }],
      ["update_project", { projectId: 3, name: "P", systemPrompt: "S", memory: "M" }],
      ["create_chat", { projectId: 3 }],
      ["create_chat", { projectId: 3, title: "Titulo" }],
      ["move_chat_to_project", { chatId: 4, projectId: 5 }],
      ["append_message", { chatId: 4, role: "user", content: "hola" }],
      ["scan_gguf_models", { folderPath: "/m" }],
      ["start_llama_server", { modelPath: "/m/a.gguf", mmprojPath: null, port: 8080, ctxSize: 4096, nGpuLayers: 99, threads: 8 }],
      ["stop_llama_server", {}],
    ]);
    expect("title" in invoke.mock.calls[3][1]!).toBe(false);
  });

  it("parses the memory report text and rejects a text that is not JSON", async () => {
    installShell(() => '{"total_ram_gb":16.0,"free_ram_gb":7.25}');
    await expect(commandClient.getSystemInfo()).resolves.toEqual({ total_ram_gb: 16, free_ram_gb: 7.25 });
    installShell(() => "no es json");
    await expect(commandClient.getSystemInfo()).rejects.toBeInstanceOf(SyntaxError);
  });

  it("passes a command's error text through unchanged", async () => {
    window.corvixShell = { invoke: () => Promise.reject("Ruta invalida o no es un directorio") };
    await expect(invokeCommand("scan_gguf_models", { folderPath: "/nada" })).rejects.toBe(
      "Ruta invalida o no es un directorio",
    );
  });

  it("calls the two plug-in commands", async () => {
    const invoke = installShell((name) => (name === "plugin:dialog|open" ? "/m/a.gguf" : null));
    const options = { multiple: false, filters: [{ name: "Modelos GGUF", extensions: ["gguf"] }] };
    await expect(openFileDialog(options)).resolves.toBe("/m/a.gguf");
    expect(Object.isFrozen(options)).toBe(true);
    await openUrl("https://example.org/descargas");
    expect(invoke.mock.calls).toEqual([
      ["plugin:dialog|open", { options }],
      ["plugin:opener|open_url", { url: "https://example.org/descargas" }],
    ]);
  });
});

describe("failureText", () => {
  it.each([
    ["a command's text", "Failed to save message: disk full", "Failed to save message: disk full"],
    ["a script error", new Error("algo fallo"), "Error: algo fallo"],
    ["a type error", new TypeError("Load failed"), "TypeError: Load failed"],
    ["an abort", new DOMException("The operation was aborted.", "AbortError"), "AbortError: The operation was aborted."],
  ])("shows %s", (_name, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
