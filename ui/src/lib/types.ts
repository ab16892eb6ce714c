/** The settings record kept by the native store; the page always sends it whole. */
export interface AppSettings {
  modelsDirectory: string | null;
  lastModelPath: string | null;
  recentModelPaths: string[];
  temperature: number;
  topP: number;
  maxTokens: number;
  contextSize: number;
  gpuLayers: number;
  threads: number;
  responseMode: string;
}

/** One model file found by a folder scan. */
export interface GgufModel {
  name: string;
  path: string;
  size_gb: number;
  relativePath: string;
  mmprojPath: string | null;
  mmprojRelativePath: string | null;
  hasVision: boolean;
}

/** What a folder scan found; `cut` when it stopped early, the folder holding too many entries. */
export interface ModelScan {
  models: GgufModel[];
  cut: boolean;
}

/** The machine's memory report, in decimal gigabytes. */
export interface SystemInfo {
  total_ram_gb: number;
  free_ram_gb: number;
}

export interface Project {
  id: number;
  name: string;
  systemPrompt: string;
  memory: string;
  createdAt: string;
  updatedAt: string;
}

export interface Chat {
  id: number;
  projectId: number;
  title: string;
  createdAt: string;
  updatedAt: string;
  messageCount: number;
}

export interface Message {
  id: number;
  chatId: number;
  role: string;
  content: string;
  createdAt: string;
}

export interface TrashProject {
  id: number;
  name: string;
  trashedAt: string;
  chatCount: number;
}

export interface TrashChat {
  id: number;
  projectId: number;
  projectName: string;
  title: string;
  trashedAt: string;
  messageCount: number;
}

export interface TrashContents {
  projects: TrashProject[];
  chats: TrashChat[];
}

/**
 * A message as the conversation shows it. A stored message keeps its numeric id and createdAt;
 * an answer that is still streaming has the id "assistant-{ms}" and no createdAt.
 */
export interface DisplayMessage {
  id: number | string;
  role: "user" | "assistant";
  content: string;
  createdAt?: string;
  /** The bubble of a turn that got no answer (its failure text): shown, never sent as an answer. */
  failed?: boolean;
}


/** Arguments of the engine start, sent to the native side exactly as built. */
export interface StartLlamaServerArgs {
  modelPath: string;
  mmprojPath: string | null;
  port: number;
  ctxSize: number;
  nGpuLayers: number;
  threads: number;
}

/**
 * The answer of an engine start: how the page reaches the server that is now ready. The port is
 * the one asked for unless another program held it; the key is new for every start and lives in
 * the page's memory only.
 */
export interface ServerLink {
  message: string;
  port: number;
  apiKey: string;
  /** Names this run of the server; the exit notice is asked for with it. */
  serverId: number;
}

/** Options of the native file-open dialog. */
export interface FileDialogOptions {
  multiple: boolean;
  defaultPath?: string;
  filters: { name: string; extensions: string[] }[];
}

export type ResponseMode = "fast" | "reasoning";
export type SettingsTab = "basic" | "advanced";
export type SectionId = "projectMemory" | "modelSettings";

/** The two information dialogs that open from the welcome panel. */
export type InfoDialogId = "gettingStarted" | "privacy";
