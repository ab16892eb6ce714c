import { vi } from "vitest";
import { defaultSettings } from "../lib/constants";
import type { AppSettings, GgufModel } from "../lib/types";

export type Handler = (args: Record<string, unknown>) => unknown;

/** Rejects the way the native bridge does: with the command's error text itself. */
export class CommandFailure {
  constructor(readonly text: string) {}
}

/** The store's settings at the first start: the page's own defaults. */
export const storedDefaults: AppSettings = defaultSettings;

export function gguf(path: string, size_gb: number, root: string, mmprojPath: string | null = null): GgufModel {
  return {
    name: path.slice(path.lastIndexOf("/") + 1),
    path,
    size_gb,
    relativePath: path.slice(root.length + 1),
    mmprojPath,
    mmprojRelativePath: mmprojPath ? mmprojPath.slice(root.length + 1) : null,
    hasVision: mmprojPath !== null,
  };
}

/**
 * A stand-in for the native bridge: a settings record, a folder of models and canned answers for
 * the other commands. Handlers can be replaced per test; a handler that throws a CommandFailure
 * rejects the call with its text, and one that returns a promise answers when it settles.
 */
/** What the fake start answers: the running server's port and key. */
export const fakeServerLink = {
  message: "Servidor iniciado correctamente.",
  port: 8080,
  apiKey: "clave-de-prueba",
  serverId: 1,
};

export function installFakeShell(options: { settings?: AppSettings; folders?: Record<string, GgufModel[]> } = {}) {
  let settings: AppSettings = { ...storedDefaults, ...options.settings };
  const folders = options.folders ?? {};
  const handlers: Record<string, Handler> = {
    get_app_settings: () => settings,
    update_app_settings: (args) => {
      settings = args.settings as AppSettings;
      return settings;
    },
    get_system_info: () => JSON.stringify({ total_ram_gb: 16, free_ram_gb: 7.25 }),
    get_trash_contents: () => ({ projects: [], chats: [] }),
    list_projects: () => [],
    list_chats: () => [],
    get_chat_messages: () => [],
    scan_gguf_models: (args) => {
      const models = folders[args.folderPath as string];
      if (!models) throw new CommandFailure("Ruta invalida o no es un directorio");
      return models;
    },
    start_llama_server: () => fakeServerLink,
    stop_llama_server: () => "Servidor detenido.",
    // The server never ends by itself unless a test says so.
    wait_llama_server_exit: () => new Promise(() => undefined),
    "plugin:dialog|open": () => null,
    "plugin:opener|open_url": () => null,
  };
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    try {
      return await handler(args);
    } catch (failure) {
      throw failure instanceof CommandFailure ? failure.text : failure;
    }
  });
  const closeHandlers = new Set<() => Promise<void> | void>();
  const onWindowClose = (handler: () => Promise<void> | void) => {
    closeHandlers.add(handler);
    return () => {
      closeHandlers.delete(handler);
    };
  };
  window.corvixShell = { invoke, onWindowClose };
  return {
    invoke,
    handlers,
    /** What the window does before it closes: runs the page's close handlers and waits for them. */
    windowClosing: () => Promise.allSettled([...closeHandlers].map((handler) => Promise.resolve().then(handler))),
    get settings() {
      return settings;
    },
    /** Names of the commands called so far, in order. */
    names: () => invoke.mock.calls.map(([name]) => name),
    /** Argument objects of every call of one command. */
    argsOf: (name: string) => invoke.mock.calls.filter(([called]) => called === name).map(([, args]) => args),
  };
}

/** A promise with its resolve and reject exposed. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
