import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import { CommandFailure, deferred, fakeServerLink, gguf, installFakeShell, storedDefaults } from "./test/fakeShell";

const historyKey = "quillmere.started-model-history.v1";
const root = "/datos/modelos";
const alpha = gguf(`${root}/alpha.gguf`, 4.37, root, `${root}/mmproj-alpha.gguf`);
const beta = gguf(`${root}/sub/beta.gguf`, 10.04, root);

async function startApp() {
  const user = userEvent.setup();
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  return user;
}

const badge = () => screen.getByTestId("engine-badge");
const engineButton = () => screen.getByTestId("engine-button");
const errorBox = () => screen.queryByTestId("error-box");
const saveButton = () => screen.getByRole("button", { name: /^Guard/ });

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.corvixShell;
});

describe("start-up", () => {
  it("first start: defaults, recent list emptied once, key set, nothing selected", async () => {
    const shell = installFakeShell({ settings: { ...storedDefaults, recentModelPaths: ["/viejo/x.gguf"] } });
    render(<App />);
    expect(screen.getByText("Preparando Corvix...")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());

    // The three reads are asked at once; the reset of the recent list follows the settings.
    expect(shell.names()).toEqual([
      "get_system_info",
      "get_app_settings",
      "get_trash_contents",
      "list_projects",
      "update_app_settings",
    ]);
    expect(shell.argsOf("update_app_settings")).toEqual([{ settings: { ...storedDefaults, recentModelPaths: [] } }]);
    expect(window.localStorage.getItem(historyKey)).toBe("true");
    expect(screen.getByTestId("model-title")).toHaveTextContent("Sin modelo seleccionado");
    expect(screen.getAllByText("Abre un modelo GGUF para empezar.").length).toBeGreaterThan(0);
    expect(screen.getByText("Aún no has iniciado modelos con el motor.")).toBeInTheDocument();
    expect(screen.getByText("Aun no has elegido una carpeta de modelos.")).toBeInTheDocument();
    expect(badge()).toHaveTextContent("Motor detenido");
    expect(engineButton()).toBeDisabled();
    expect(saveButton()).toBeDisabled();
    expect(saveButton()).toHaveAttribute("title", "No hay cambios en los parámetros del modelo");
    expect(errorBox()).toBeNull();
    await waitFor(() => expect(screen.getByTestId("tile-free-ram")).toHaveTextContent("7.3 GB"));
    expect(screen.getByTestId("tile-free-ram")).toHaveClass("text-success");
  });

  it("stored settings with a model folder: library scanned, last model selected, recent list kept", async () => {
    window.localStorage.setItem(historyKey, "true");
    const shell = installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: beta.path, recentModelPaths: [beta.path, "/otro/gamma.gguf"] },
      folders: { [root]: [alpha, beta] },
    });
    await startApp();

    expect(shell.argsOf("scan_gguf_models")).toEqual([{ folderPath: root }]);
    expect(shell.names()).not.toContain("update_app_settings");
    expect(screen.getByTestId("model-title")).toHaveTextContent("beta.gguf - sub (10.0 GB)");
    expect(screen.getByTestId("tile-models")).toHaveTextContent("2");
    expect(screen.getByTestId("tile-size")).toHaveTextContent("10.0 GB");
    expect(screen.getByTestId("models-directory")).toHaveTextContent(root);
    const library = screen.getByRole("combobox", { name: "Modelos en el Directorio Actual" });
    expect(library).toHaveValue(beta.path);
    const recent = screen.getByRole("combobox", { name: "Últimos modelos usados" });
    expect(within(recent).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Selecciona un modelo reciente",
      "beta.gguf - sub (10.0 GB)",
      "gamma.gguf",
    ]);
    expect(recent).toHaveValue(beta.path);
    expect(engineButton()).toBeEnabled();
  });

  it("a stored last model that is gone selects the first model of the folder", async () => {
    window.localStorage.setItem(historyKey, "true");
    installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: `${root}/borrado.gguf` },
      folders: { [root]: [alpha, beta] },
    });
    await startApp();
    expect(screen.getByTestId("model-title")).toHaveTextContent("alpha.gguf - raiz (4.4 GB) - Visión");
    expect(screen.getByText("Visión: mmproj-alpha.gguf")).toBeInTheDocument();
  });

  it("a failing step shows the command's text, ends the sequence and the loading screen", async () => {
    window.localStorage.setItem(historyKey, "true");
    const shell = installFakeShell({ settings: { ...storedDefaults, modelsDirectory: "/ya/no/existe" } });
    await startApp();
    expect(errorBox()).toHaveTextContent(/^Ruta invalida o no es un directorio$/);
    // The project list was asked with the other reads, but a step after the failing one is not
    // applied: no project is listed or opened.
    expect(shell.names()).not.toContain("list_chats");
    expect(screen.getByText("No se encontraron modelos .gguf cargables en esta carpeta ni en sus subcarpetas.", { selector: "p" })).toBeInTheDocument();
  });

  it("applies the reads in step order whatever order they answer in; a failing trash step leaves the projects unapplied", async () => {
    window.localStorage.setItem(historyKey, "true");
    const shell = installFakeShell();
    const settingsAnswer = deferred<typeof storedDefaults>();
    shell.handlers.get_app_settings = () => settingsAnswer.promise;
    shell.handlers.get_trash_contents = () => {
      throw new CommandFailure("Failed to load trash: disk I/O error");
    };
    shell.handlers.list_projects = () => [
      { id: 7, name: "Proyecto temprano", systemPrompt: "", memory: "", createdAt: "", updatedAt: "" },
    ];
    render(<App />);
    await waitFor(() => expect(shell.names()).toContain("list_projects"));
    // Trash and projects have answered; the settings step has not, so nothing is shown yet.
    await act(async () => undefined);
    expect(screen.getByText("Preparando Corvix...")).toBeInTheDocument();
    settingsAnswer.resolve({ ...storedDefaults, temperature: 0.3 });
    await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
    expect(errorBox()).toHaveTextContent(/^Failed to load trash: disk I\/O error$/);
    expect(screen.queryByText("Proyecto temprano")).toBeNull();
    expect(shell.names()).not.toContain("list_chats");
  });

  it("a failed reset of the recent list leaves the key unset so it is tried again", async () => {
    const shell = installFakeShell();
    shell.handlers.update_app_settings = () => {
      throw new CommandFailure("Failed to save settings: database is locked");
    };
    await startApp();
    expect(errorBox()).toHaveTextContent("Failed to save settings: database is locked");
    expect(window.localStorage.getItem(historyKey)).toBeNull();
  });

  it("opens the most recent project, its most recent chat, and loads that chat's messages", async () => {
    window.localStorage.setItem(historyKey, "true");
    const shell = installFakeShell();
    const project = (id: number) => ({ id, name: `P${id}`, systemPrompt: "", memory: "", createdAt: "", updatedAt: "" });
    const chat = (id: number, projectId: number) => ({ id, projectId, title: `C${id}`, createdAt: "", updatedAt: "", messageCount: 0 });
    shell.handlers.list_projects = () => [project(7), project(3)];
    shell.handlers.list_chats = (args) => (args.projectId === 7 ? [chat(11, 7), chat(10, 7)] : []);
    await startApp();
    // The loading screen stays until the selection's loads are in, so the first screen is whole.
    expect(shell.argsOf("get_chat_messages")).toEqual([{ chatId: 11 }]);
    expect(shell.argsOf("list_chats")).toEqual([{ projectId: 7 }]);

    shell.invoke.mockClear();
    shell.handlers.list_projects = () => [project(3)];
    render(<App />);
    await waitFor(() => expect(shell.argsOf("list_chats")).toEqual([{ projectId: 3 }]));
    expect(shell.names()).not.toContain("get_chat_messages");
  });

  it("a memory report failure stays on the console and the next poll follows 10 seconds later", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const shell = installFakeShell();
    let calls = 0;
    shell.handlers.get_system_info = () => {
      calls += 1;
      if (calls === 1) throw new CommandFailure("sin memoria");
      return JSON.stringify({ total_ram_gb: 8, free_ram_gb: 1.5 });
    };
    await startApp();
    expect(screen.getByTestId("tile-free-ram")).toHaveTextContent("0.0 GB");
    expect(screen.getByTestId("tile-free-ram")).toHaveClass("text-danger");
    expect(errorBox()).toBeNull();
    expect(console.error).toHaveBeenCalledWith("No se pudo obtener info del sistema", "sin memoria");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(calls).toBe(2);
    expect(screen.getByTestId("tile-free-ram")).toHaveTextContent("1.5 GB");
    expect(screen.getByTestId("tile-free-ram")).toHaveClass("text-danger");
  });
});

describe("engine", () => {
  beforeEach(() => window.localStorage.setItem(historyKey, "true"));

  function withLibrary() {
    return installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: alpha.path, recentModelPaths: ["  /OTRO/a.gguf "] },
      folders: { [root]: [alpha, beta] },
    });
  }

  it("starts the selected model, records it as recent, then stops", async () => {
    const shell = withLibrary();
    const gate = deferred<typeof fakeServerLink>();
    shell.handlers.start_llama_server = () => gate.promise;
    const user = await startApp();

    await user.click(engineButton());
    expect(badge()).toHaveTextContent("Iniciando motor");
    expect(engineButton()).toHaveTextContent("Iniciando");
    expect(engineButton()).toBeDisabled();
    expect(shell.argsOf("start_llama_server")).toEqual([
      { modelPath: alpha.path, mmprojPath: alpha.mmprojPath, port: 8080, ctxSize: 4096, nGpuLayers: 99, threads: 8 },
    ]);
    await act(async () => gate.resolve(fakeServerLink));

    await waitFor(() => expect(badge()).toHaveTextContent("Motor activo"));
    expect(engineButton()).toHaveTextContent("Detener");
    expect(screen.getByText("Cargado")).toBeInTheDocument();
    expect(shell.settings.recentModelPaths).toEqual([alpha.path, "/OTRO/a.gguf"]);
    expect(shell.settings.lastModelPath).toBe(alpha.path);
    expect(shell.settings.modelsDirectory).toBe(root);
    expect(screen.queryByTestId("status-box")).toBeNull();
    expect(screen.getByRole("combobox", { name: "Modelos en el Directorio Actual" })).toBeDisabled();

    await user.click(engineButton());
    await waitFor(() => expect(badge()).toHaveTextContent("Motor detenido"));
    expect(shell.names()).toContain("stop_llama_server");
    expect(screen.queryByTestId("status-box")).toBeNull();
  });

  it("a failed start shows the native text and leaves the engine stopped", async () => {
    const shell = withLibrary();
    shell.handlers.start_llama_server = () => {
      throw new CommandFailure("llama-server termino antes de estar listo (codigo 1)");
    };
    const user = await startApp();
    await user.click(engineButton());
    await waitFor(() => expect(errorBox()).toHaveTextContent("llama-server termino antes de estar listo (codigo 1)"));
    expect(badge()).toHaveTextContent("Motor detenido");
    expect(shell.names()).not.toContain("update_app_settings");
  });

  it("an engine number the native side refuses shows its text and keeps the draft", async () => {
    const shell = withLibrary();
    shell.handlers.start_llama_server = (args) => {
      if (!Number.isInteger(args.threads)) throw new CommandFailure("invalid args `threads` for command `start_llama_server`: invalid type");
      return "ok";
    };
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Ajustes del modelo" }));
    await user.click(screen.getByRole("tab", { name: "Avanzado" }));
    const threads = screen.getByRole("spinbutton", { name: "Threads" });
    await user.clear(threads);
    await user.type(threads, "2.5");
    await user.click(engineButton());
    await waitFor(() => expect(errorBox()).toHaveTextContent("invalid args `threads` for command `start_llama_server`"));
    expect(shell.argsOf("start_llama_server")[0]).toMatchObject({ threads: 2.5 });
    expect(screen.getByRole("spinbutton", { name: "Threads" })).toHaveValue(2.5);
    expect(badge()).toHaveTextContent("Motor detenido");
  });

  it("the switch dialog: Cancelar changes nothing, Aceptar stops, loads and starts the picked model", async () => {
    const other = "/otra/carpeta/gamma.gguf";
    const shell = installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: alpha.path, recentModelPaths: [other] },
      folders: { [root]: [alpha, beta], "/otra/carpeta": [gguf(other, 2, "/otra/carpeta")] },
    });
    const user = await startApp();
    await user.click(engineButton());
    await waitFor(() => expect(badge()).toHaveTextContent("Motor activo"));

    const recent = () => screen.getByRole("combobox", { name: "Últimos modelos usados" });
    await user.selectOptions(recent(), other);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Hay un modelo iniciado en este momento.")).toBeInTheDocument();
    expect(within(dialog).getByText("gamma.gguf")).toBeInTheDocument();
    expect(within(dialog).getByText(other)).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(badge()).toHaveTextContent("Motor activo");
    expect(screen.getByTestId("model-title")).toHaveTextContent("alpha.gguf");

    shell.invoke.mockClear();
    await user.selectOptions(recent(), other);
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Aceptar" }));
    await waitFor(() => expect(shell.names()).toContain("start_llama_server"));
    await waitFor(() => expect(badge()).toHaveTextContent("Motor activo"));
    expect(shell.names()).toEqual([
      "stop_llama_server",
      "scan_gguf_models",
      "update_app_settings",
      "start_llama_server",
      "wait_llama_server_exit",
      "update_app_settings",
    ]);
    expect(shell.argsOf("start_llama_server")[0]).toMatchObject({ modelPath: other, mmprojPath: null });
    expect(shell.settings.recentModelPaths).toEqual([other, alpha.path]);
    expect(screen.getByTestId("model-title")).toHaveTextContent("gamma.gguf - raiz (2.0 GB)");
  });

  it("a failed stop during a switch leaves the engine running and the dialog closed", async () => {
    const other = "/otra/gamma.gguf";
    const shell = installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: alpha.path, recentModelPaths: [other] },
      folders: { [root]: [alpha] },
    });
    const user = await startApp();
    await user.click(engineButton());
    await waitFor(() => expect(badge()).toHaveTextContent("Motor activo"));
    shell.handlers.stop_llama_server = () => {
      throw new CommandFailure("No se pudo detener el servidor");
    };
    await user.selectOptions(screen.getByRole("combobox", { name: "Últimos modelos usados" }), other);
    await user.click(screen.getByRole("button", { name: "Aceptar" }));
    await waitFor(() => expect(errorBox()).toHaveTextContent("No se pudo detener el servidor"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(badge()).toHaveTextContent("Motor activo");
  });
});

describe("model library", () => {
  beforeEach(() => window.localStorage.setItem(historyKey, "true"));

  it("opens a model through the file dialog, refusing a projector file", async () => {
    const betaInSub = gguf(beta.path, 10.04, `${root}/sub`);
    const shell = installFakeShell({ folders: { [`${root}/sub`]: [betaInSub] } });
    const answers: unknown[] = [`${root}/MMPROJ-alpha.gguf`, beta.path, null];
    shell.handlers["plugin:dialog|open"] = () => answers.shift();
    const user = await startApp();
    const filters = [{ name: "Modelos GGUF", extensions: ["gguf"] }];

    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    await waitFor(() =>
      expect(errorBox()).toHaveTextContent(
        "Ese archivo es un complemento de vision mmproj. Abre el modelo GGUF principal que esta en la misma carpeta.",
      ),
    );
    expect(shell.names()).not.toContain("scan_gguf_models");

    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    await waitFor(() => expect(screen.getByTestId("status-box")).toHaveTextContent("Modelo abierto y biblioteca actualizada."));
    expect(shell.argsOf("scan_gguf_models")).toEqual([{ folderPath: `${root}/sub` }]);
    expect(shell.settings).toMatchObject({ modelsDirectory: `${root}/sub`, lastModelPath: beta.path });
    expect(screen.getByTestId("model-title")).toHaveTextContent("beta.gguf - raiz (10.0 GB)");

    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    expect(shell.argsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, filters } },
      { options: { multiple: false, filters } },
      { options: { multiple: false, defaultPath: `${root}/sub`, filters } },
    ]);
    expect(shell.argsOf("scan_gguf_models")).toHaveLength(1);
  });

  it("reports a chosen file that the scan of its folder does not list", async () => {
    const shell = installFakeShell({ folders: { [root]: [alpha] } });
    shell.handlers["plugin:dialog|open"] = () => `${root}/roto.gguf`;
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    await waitFor(() => expect(errorBox()).toHaveTextContent("Error: No se pudo cargar ese modelo desde la carpeta elegida."));
    expect(shell.names()).not.toContain("update_app_settings");
    expect(screen.getByTestId("model-title")).toHaveTextContent("alpha.gguf");
  });

  it("rescans without saving, and a scan that finishes late does not replace a newer library", async () => {
    const shell = installFakeShell({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: alpha.path },
      folders: { [root]: [alpha, beta], [`${root}/sub`]: [gguf(beta.path, 10.04, `${root}/sub`)] },
    });
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Reescanear" }));
    await waitFor(() => expect(screen.getByTestId("status-box")).toHaveTextContent("Biblioteca actualizada: 2 modelos disponibles."));

    const slow = deferred<unknown>();
    shell.handlers.scan_gguf_models = () => slow.promise;
    await user.click(screen.getByRole("button", { name: "Reescanear" }));
    shell.handlers.scan_gguf_models = () => [gguf(beta.path, 10.04, `${root}/sub`)];
    shell.handlers["plugin:dialog|open"] = () => beta.path;
    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    await waitFor(() => expect(screen.getByTestId("tile-models")).toHaveTextContent("1"));
    await act(async () => slow.resolve([alpha, beta]));
    expect(screen.getByTestId("tile-models")).toHaveTextContent("1");
    expect(screen.getByTestId("model-title")).toHaveTextContent("beta.gguf - raiz (10.0 GB)");
  });

  it("a scan cut short shows what it found and says the list is incomplete", async () => {
    const cutText =
      "La búsqueda de modelos se detuvo: la carpeta tiene demasiados archivos. Solo se muestran los modelos encontrados hasta ese punto; abre un modelo guardado en una carpeta más pequeña.";
    const shell = installFakeShell({ settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: beta.path } });
    const cut = () => ({ models: [alpha, beta], cut: true });
    shell.handlers.scan_gguf_models = cut;
    shell.handlers["plugin:dialog|open"] = () => alpha.path;
    const status = () => screen.getByTestId("status-box");
    const user = await startApp();
    expect(status()).toHaveTextContent(cutText);
    expect(screen.getByTestId("model-title")).toHaveTextContent("beta.gguf");

    shell.handlers.scan_gguf_models = () => [alpha];
    await user.click(screen.getByRole("button", { name: "Reescanear" }));
    await waitFor(() => expect(status()).toHaveTextContent("Biblioteca actualizada: 1 modelos disponibles."));

    shell.handlers.scan_gguf_models = cut;
    await user.click(screen.getByRole("button", { name: "Abrir modelo" }));
    await waitFor(() => expect(status()).toHaveTextContent(cutText));
    await waitFor(() => expect(shell.settings).toMatchObject({ modelsDirectory: root, lastModelPath: alpha.path }));
    expect(screen.getByTestId("tile-models")).toHaveTextContent("2");
  });

  it("Reescanear before any folder asks to open a model first", async () => {
    installFakeShell();
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Reescanear" }));
    expect(screen.getByTestId("status-box")).toHaveTextContent("Abre primero un modelo GGUF.");
    expect(errorBox()).toBeNull();
  });

  it("the download button opens the download page, and a failure shows the fixed text", async () => {
    const shell = installFakeShell();
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Descargar" }));
    expect(shell.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://corvix.vrek.dev/descargas" }]);
    shell.handlers["plugin:opener|open_url"] = () => {
      throw new CommandFailure("Not allowed to open url");
    };
    await user.click(screen.getByRole("button", { name: "Descargar" }));
    await waitFor(() => expect(errorBox()).toHaveTextContent(/^No se pudo abrir la pagina de descargas\.$/));
  });
});

describe("model parameters", () => {
  beforeEach(() => window.localStorage.setItem(historyKey, "true"));

  it("Guardar follows the dirty rule; the mode switch alone makes the draft dirty", async () => {
    const shell = installFakeShell({ folders: { [root]: [alpha] }, settings: { ...storedDefaults, modelsDirectory: root } });
    const user = await startApp();
    expect(saveButton()).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Razonar" }));
    expect(saveButton()).toBeEnabled();
    expect(saveButton()).toHaveAttribute("title", "Guardar cambios en los parámetros del modelo");
    await user.click(screen.getByRole("button", { name: "Rapido" }));
    expect(saveButton()).toBeDisabled();

    await user.click(screen.getByRole("button", { name: "Razonar" }));
    await user.click(saveButton());
    await waitFor(() => expect(saveButton()).toBeDisabled());
    expect(shell.argsOf("update_app_settings").at(-1)).toEqual({
      settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: alpha.path, responseMode: "reasoning" },
    });
  });

  it("both tabs edit the same fields; the basic tab grades the values", async () => {
    installFakeShell();
    const user = await startApp();
    const header = screen.getByRole("button", { name: "Ajustes del modelo" });
    expect(header).toHaveAttribute("aria-expanded", "false");
    await user.click(header);
    expect(header).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("Equilibrada")).toBeInTheDocument();
    expect(screen.getByText("1024 tokens")).toBeInTheDocument();
    expect(screen.getByText("GPU alta")).toBeInTheDocument();

    await user.click(screen.getByRole("tab", { name: "Avanzado" }));
    expect(screen.getByText("Referencia equilibrada para este equipo y modelo: 1024 o 1536")).toBeInTheDocument();
    const maxTokens = screen.getByRole("spinbutton", { name: "Max tokens" });
    await user.clear(maxTokens);
    await user.type(maxTokens, "8000");
    const gpu = screen.getByRole("spinbutton", { name: "GPU layers" });
    await user.clear(gpu);
    expect(gpu).toHaveValue(0);

    await user.click(screen.getByRole("tab", { name: "Básico" }));
    expect(screen.getByText("8000 tokens")).toBeInTheDocument();
    expect(screen.getByText("Muy larga")).toBeInTheDocument();
    expect(screen.getByText("Solo CPU")).toBeInTheDocument();
    expect(saveButton()).toBeEnabled();
  });

  it("a refused save shows the native text, keeps the draft and leaves Guardar enabled", async () => {
    const shell = installFakeShell();
    shell.handlers.update_app_settings = (args) => {
      const settings = args.settings as typeof storedDefaults;
      if (!Number.isInteger(settings.contextSize)) {
        throw new CommandFailure("invalid args `settings` for command `update_app_settings`: invalid type: floating point `4096.5`, expected i64");
      }
      return settings;
    };
    const user = await startApp();
    await user.click(screen.getByRole("button", { name: "Ajustes del modelo" }));
    const context = screen.getByRole("spinbutton", { name: "Memoria del chat" });
    await user.clear(context);
    await user.type(context, "4096.5");
    await user.click(saveButton());
    await waitFor(() => expect(errorBox()).toHaveTextContent("floating point `4096.5`, expected i64"));
    expect(screen.getByRole("spinbutton", { name: "Memoria del chat" })).toHaveValue(4096.5);
    expect(saveButton()).toBeEnabled();
    expect(saveButton()).toHaveTextContent("Guardar");
  });
});
