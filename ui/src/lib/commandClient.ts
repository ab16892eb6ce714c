import type {
  AppSettings,
  Chat,
  FileDialogOptions,
  GgufModel,
  Message,
  ModelScan,
  Project,
  ServerLink,
  StartLlamaServerArgs,
  SystemInfo,
  TrashContents,
} from "./types";

/** The native bridge that the shell injects into the page. */
export interface CorvixShell {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers work to finish before the window closes; answers the function that unregisters it. */
  onWindowClose?(handler: () => Promise<void> | void): () => void;
}

declare global {
  interface Window {
    corvixShell?: CorvixShell;
  }
}

/**
 * Calls a native command by name. Resolves with the command's decoded JSON value and rejects with
 * the command's error text. No time-out, no retry.
 */
export function invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = window.corvixShell;
  if (!shell) {
    return Promise.reject(new Error("El puente nativo no esta disponible."));
  }
  return shell.invoke(name, args) as Promise<T>;
}

/**
 * Runs `handler` when the window is about to close; the window waits for the promise it returns,
 * for a short time at most (a page that does not answer does not keep the window open). Answers
 * the function that takes the handler back.
 */
export function onWindowClose(handler: () => Promise<void> | void): () => void {
  const shell = window.corvixShell;
  return typeof shell?.onWindowClose === "function" ? shell.onWindowClose(handler) : () => {};
}

/** One wrapper per native command the page uses, with the exact argument objects. */
export const commandClient = {
  getAppSettings: () => invokeCommand<AppSettings>("get_app_settings", {}),
  updateAppSettings: (settings: AppSettings) =>
    invokeCommand<AppSettings>("update_app_settings", { settings }),
  listProjects: () => invokeCommand<Project[]>("list_projects", {}),
  createProject: (name: string) => invokeCommand<Project>("create_project", { name }),
  updateProject: (project: Pick<Project, "id" | "name" | "systemPrompt" | "memory">) =>
    invokeCommand<Project>("update_project", {
      projectId: project.id,
      name: project.name,
      systemPrompt: project.systemPrompt,
      memory: project.memory,
    }),
  listChats: (projectId: number) => invokeCommand<Chat[]>("list_chats", { projectId }),
  createChat: (projectId: number, title?: string) =>
    invokeCommand<Chat>("create_chat", title === undefined ? { projectId } : { projectId, title }),
  renameChat: (chatId: number, title: string) => invokeCommand<Chat>("rename_chat", { chatId, title }),
  moveChatToProject: (chatId: number, projectId: number) =>
    invokeCommand<Chat>("move_chat_to_project", { chatId, projectId }),
  getChatMessages: (chatId: number) => invokeCommand<Message[]>("get_chat_messages", { chatId }),
  appendMessage: (chatId: number, role: string, content: string) =>
    invokeCommand<Message>("append_message", { chatId, role, content }),
  trashChat: (chatId: number) => invokeCommand<string>("trash_chat", { chatId }),
  trashProject: (projectId: number) => invokeCommand<string>("trash_project", { projectId }),
  getTrashContents: () => invokeCommand<TrashContents>("get_trash_contents", {}),
  deleteChatForever: (chatId: number) => invokeCommand<string>("delete_chat_forever", { chatId }),
  deleteProjectForever: (projectId: number) =>
    invokeCommand<string>("delete_project_forever", { projectId }),
  emptyTrash: () => invokeCommand<string>("empty_trash", {}),
  /** The native side answers the list itself, or {models, cut: true} for a scan it cut short. */
  scanGgufModels: async (folderPath: string): Promise<ModelScan> => {
    const answer = await invokeCommand<GgufModel[] | Partial<ModelScan> | null>("scan_gguf_models", { folderPath });
    if (Array.isArray(answer)) return { models: answer, cut: false };
    return { models: Array.isArray(answer?.models) ? answer.models : [], cut: answer?.cut === true };
  },
  /** The native side answers the memory report as a JSON text; it is parsed here. */
  getSystemInfo: async (): Promise<SystemInfo> => {
    const text = await invokeCommand<string>("get_system_info", {});
    return JSON.parse(text) as SystemInfo;
  },
  startLlamaServer: (args: StartLlamaServerArgs) =>
    invokeCommand<ServerLink>("start_llama_server", args as unknown as Record<string, unknown>),
  stopLlamaServer: () => invokeCommand<string>("stop_llama_server", {}),
  /**
   * Resolves when that server ends: with the text of its exit when it ended by itself, with null
   * when it was stopped (or is no longer the one running).
   */
  waitLlamaServerExit: (serverId: number) =>
    invokeCommand<string | null>("wait_llama_server_exit", { serverId }),
};

/** Opens the native file dialog; resolves with the chosen path, or null when cancelled. */
export function openFileDialog(options: FileDialogOptions): Promise<unknown> {
  Object.freeze(options);
  return invokeCommand<unknown>("plugin:dialog|open", { options });
}

/** Opens a web address in the system's default browser. */
export function openUrl(url: string): Promise<unknown> {
  return invokeCommand<unknown>("plugin:opener|open_url", { url });
}
