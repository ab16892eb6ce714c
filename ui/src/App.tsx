import { Settings2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import logoUrl from "./assets/logo_corvix.png";
import { downloadUrl } from "./buildConfig";
import { EngineBadge, EngineButton } from "./components/EngineControls";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { LoadingScreen } from "./components/LoadingScreen";
import { ModelCard } from "./components/ModelCard";
import { ModelSettingsSection, type ParameterKey } from "./components/ModelSettingsSection";
import { ModelSwitchDialog } from "./components/ModelSwitchDialog";
import { ResponseModeSwitch } from "./components/ResponseModeSwitch";
import { SaveParametersButton } from "./components/SaveParametersButton";
import { StatusBoxes } from "./components/StatusBoxes";
import { commandClient, openFileDialog, openUrl } from "./lib/commandClient";
import { defaultSettings, inferencePort, startedModelHistoryKey } from "./lib/constants";
import { engineStateOf } from "./lib/engineState";
import { failureText } from "./lib/failures";
import { buildRecentModels, fileNameOf, isProjectorPath, mergeRecentModels, parentFolderOf } from "./lib/models";
import { parameterHints } from "./lib/parameters";
import { logicalCpuCountOf, settingsDirty as isSettingsDirty, visibleStatusOf } from "./lib/settings";
import { readSystemInfo } from "./lib/systemInfo";
import type {
  AppSettings,
  Chat,
  DisplayMessage,
  GgufModel,
  Message,
  PendingAttachment,
  Project,
  ResponseMode,
  SectionId,
  SettingsTab,
  SystemInfo,
  TrashContents,
} from "./lib/types";

type Updater<T> = T | ((previous: T) => T);

/** The lists that load operations fill; each has its own load counter. */
type LoadedList = "projects" | "chats" | "messages" | "trash" | "models";

export interface ProjectDraft {
  name: string;
  systemPrompt: string;
  memory: string;
}

export interface ActionMenu {
  type: "project" | "chat";
  id: number;
  surface: string;
}

export interface PanelDrag {
  panel: "sidebar" | "inspector";
  startX: number;
  startWidth: number;
}

const memoryPollMs = 10_000;

function toDisplayMessage(message: Message): DisplayMessage {
  return {
    id: message.id,
    role: message.role === "assistant" ? "assistant" : "user",
    content: message.content,
    createdAt: message.createdAt,
  };
}

export default function App() {
  // ---- State slots ------------------------------------------------------------------------------
  const [initialLoading, setInitialLoading] = useState(true);
  const [composerText, setComposerText] = useState("");
  const [statusMessage, setStatusMessage] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [draftSettings, setDraftSettings] = useState<AppSettings>(defaultSettings);
  const [savedSettings, setSavedSettings] = useState<AppSettings>(defaultSettings);
  const [models, setModels] = useState<GgufModel[]>([]);
  const [selectedModelPath, setSelectedModelPath] = useState("");
  const [systemInfo, setSystemInfo] = useState<SystemInfo>({ total_ram_gb: 0, free_ram_gb: 0 });
  const [projects, setProjectsState] = useState<Project[]>([]);
  const [selectedProjectId, setSelectedProjectIdState] = useState<number | null>(null);
  const [projectDraft, setProjectDraft] = useState<ProjectDraft>({ name: "", systemPrompt: "", memory: "" });
  const [chats, setChatsState] = useState<Chat[]>([]);
  const [selectedChatId, setSelectedChatIdState] = useState<number | null>(null);
  const [messages, setMessagesState] = useState<DisplayMessage[]>([]);
  const [attachments, setAttachments] = useState<PendingAttachment[]>([]);
  const [engineRunning, setEngineRunning] = useState(false);
  const [engineStarting, setEngineStarting] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [settingsSaving, setSettingsSaving] = useState(false);
  const [projectSaving, setProjectSaving] = useState(false);
  const [memoryUpdating, setMemoryUpdating] = useState(false);
  const [projectSaveState, setProjectSaveState] = useState<"saved" | "saving" | "error">("saved");
  const [searchText, setSearchText] = useState("");
  const [openActionMenu, setOpenActionMenu] = useState<ActionMenu | null>(null);
  const [moveMenuChatId, setMoveMenuChatId] = useState<number | null>(null);
  const [trashOpen, setTrashOpen] = useState(false);
  const [trashContents, setTrashContents] = useState<TrashContents>({ projects: [], chats: [] });
  const [trashLoading, setTrashLoading] = useState(false);
  const [trashEmptying, setTrashEmptying] = useState(false);
  const [sidebarDrawerOpen, setSidebarDrawerOpen] = useState(false);
  const [inspectorDrawerOpen, setInspectorDrawerOpen] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(272);
  const [inspectorWidth, setInspectorWidth] = useState(340);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("basic");
  const [copiedMessageId, setCopiedMessageId] = useState<number | string | null>(null);
  const [expandedSections, setExpandedSections] = useState<Record<SectionId, boolean>>({
    projectMemory: false,
    modelSettings: false,
  });
  const [pendingSwitchModelPath, setPendingSwitchModelPath] = useState<string | null>(null);
  const [openInfoDialog, setOpenInfoDialog] = useState<"gettingStarted" | "privacy" | null>(null);

  // ---- References --------------------------------------------------------------------------------
  const messagesEndRef = useRef<HTMLDivElement | null>(null);
  const turnAbortController = useRef<AbortController | null>(null);
  const fileInputRef = useRef<HTMLInputElement | null>(null);
  const panelDrag = useRef<PanelDrag | null>(null);
  const sidebarWidthRef = useRef(sidebarWidth);
  const inspectorWidthRef = useRef(inspectorWidth);
  sidebarWidthRef.current = sidebarWidth;
  inspectorWidthRef.current = inspectorWidth;

  // The selection as of the last call of its setter, read by loads finishing later.
  const selectedProjectIdRef = useRef<number | null>(null);
  const selectedChatIdRef = useRef<number | null>(null);

  // Loads are never cancelled. Every load takes a ticket for its list, and every other write of that
  // list takes one too; a load applies its result only while its ticket is still the newest, so a
  // load that finishes late never replaces what a later selection, load or chat turn has put there.
  const loadTickets = useRef<Record<LoadedList, number>>({ projects: 0, chats: 0, messages: 0, trash: 0, models: 0 });
  const takeTicket = useCallback((list: LoadedList) => ++loadTickets.current[list], []);
  const isNewest = useCallback((list: LoadedList, ticket: number) => loadTickets.current[list] === ticket, []);

  const setSelectedProjectId = useCallback((id: number | null) => {
    selectedProjectIdRef.current = id;
    setSelectedProjectIdState(id);
  }, []);
  const setSelectedChatId = useCallback((id: number | null) => {
    selectedChatIdRef.current = id;
    setSelectedChatIdState(id);
  }, []);
  const setProjects = useCallback(
    (update: Updater<Project[]>) => {
      takeTicket("projects");
      setProjectsState(update);
    },
    [takeTicket],
  );
  const setChats = useCallback(
    (update: Updater<Chat[]>) => {
      takeTicket("chats");
      setChatsState(update);
    },
    [takeTicket],
  );
  const setMessages = useCallback(
    (update: Updater<DisplayMessage[]>) => {
      takeTicket("messages");
      setMessagesState(update);
    },
    [takeTicket],
  );

  // ---- Derived values ----------------------------------------------------------------------------
  const selectedProject = projects.find((project) => project.id === selectedProjectId) ?? null;
  const selectedModel = models.find((model) => model.path === selectedModelPath) ?? null;
  const selectedModelSizeGb = selectedModel ? selectedModel.size_gb : 0;
  const logicalCpuCount = logicalCpuCountOf(navigator.hardwareConcurrency, draftSettings.threads);
  const search = searchText.trim().toLowerCase();
  const filteredProjects = search ? projects.filter((project) => project.name.toLowerCase().includes(search)) : projects;
  const filteredChats = search ? chats.filter((chat) => chat.title.toLowerCase().includes(search)) : chats;
  const lowMemory = systemInfo.free_ram_gb < 2;
  const trashCount = trashContents.projects.length + trashContents.chats.length;
  const emptyLibraryText = draftSettings.modelsDirectory
    ? "No se encontraron modelos .gguf cargables en esta carpeta ni en sus subcarpetas."
    : "Abre un modelo GGUF para empezar.";
  const hasProjector = isProjectorPath(selectedModel?.mmprojPath);
  const settingsDirty = isSettingsDirty(draftSettings, savedSettings);
  const visibleStatus = visibleStatusOf(statusMessage);

  const recentModels = useMemo(
    () => buildRecentModels(draftSettings.recentModelPaths, models),
    [draftSettings.recentModelPaths, models],
  );
  const recentSelectValue = recentModels.some((entry) => entry.path === selectedModelPath) ? selectedModelPath : "";
  const selectedRecentEntry = recentModels.find((entry) => entry.path === recentSelectValue) ?? null;
  const pendingSwitchEntry = recentModels.find((entry) => entry.path === pendingSwitchModelPath) ?? null;
  const engineState = engineStateOf(engineStarting, engineRunning);
  const hints = useMemo(
    () => parameterHints(systemInfo.free_ram_gb, selectedModelSizeGb, logicalCpuCount),
    [systemInfo.free_ram_gb, selectedModelSizeGb, logicalCpuCount],
  );

  // Slots, references and derived values kept here for the sidebar, the conversation, the trash
  // dialog and the column layout, which read and set them.
  const workspaceState = {
    composerText, setComposerText, selectedProject, projectDraft, setProjectDraft, attachments,
    generating, setGenerating, projectSaving, setProjectSaving, memoryUpdating, setMemoryUpdating,
    projectSaveState, setProjectSaveState, setSearchText, openActionMenu, setOpenActionMenu,
    moveMenuChatId, setMoveMenuChatId, setTrashOpen, trashLoading, trashEmptying, setTrashEmptying,
    sidebarDrawerOpen, setSidebarDrawerOpen, inspectorDrawerOpen, setInspectorDrawerOpen, setSidebarWidth,
    setInspectorWidth, copiedMessageId, setCopiedMessageId, openInfoDialog, setOpenInfoDialog,
    turnAbortController, fileInputRef, panelDrag, filteredProjects, filteredChats, trashCount,
    selectedChatId, setSelectedChatId, setProjects, setChats, loadProjects, setSelectedProjectId,
  };
  void workspaceState;

  // ---- Failures ----------------------------------------------------------------------------------
  const showError = useCallback((failure: unknown) => {
    console.error(failure);
    setErrorMessage(failureText(failure));
  }, []);

  // ---- Load operations ---------------------------------------------------------------------------
  async function refreshProjects(): Promise<Project[]> {
    const ticket = takeTicket("projects");
    const list = await commandClient.listProjects();
    if (isNewest("projects", ticket)) setProjectsState(list);
    return list;
  }

  async function loadProjects(preferredId?: number | null): Promise<Project[]> {
    const ticket = takeTicket("projects");
    const list = await commandClient.listProjects();
    if (!isNewest("projects", ticket)) return list;
    setProjectsState(list);
    if (list.length === 0) {
      setSelectedProjectId(null);
    } else {
      const has = (id: number | null | undefined) => id != null && list.some((project) => project.id === id);
      const current = selectedProjectIdRef.current;
      setSelectedProjectId(has(preferredId) ? preferredId! : has(current) ? current : list[0].id);
    }
    return list;
  }

  async function loadChats(projectId: number, preferredChatId?: number | null): Promise<Chat[]> {
    const ticket = takeTicket("chats");
    const list = await commandClient.listChats(projectId);
    // The chats of a project that is no longer open never replace the open project's list.
    if (!isNewest("chats", ticket) || selectedProjectIdRef.current !== projectId) return list;
    setChatsState(list);
    if (list.length === 0) {
      setSelectedChatId(null);
      setMessages([]);
    } else {
      const has = (id: number | null | undefined) => id != null && list.some((chat) => chat.id === id);
      const current = selectedChatIdRef.current;
      setSelectedChatId(has(preferredChatId) ? preferredChatId! : has(current) ? current : list[0].id);
    }
    return list;
  }

  async function loadMessages(chatId: number): Promise<void> {
    const ticket = takeTicket("messages");
    const list = await commandClient.getChatMessages(chatId);
    if (isNewest("messages", ticket) && selectedChatIdRef.current === chatId) {
      setMessagesState(list.map(toDisplayMessage));
    }
  }

  async function loadTrash(): Promise<TrashContents> {
    const ticket = takeTicket("trash");
    setTrashLoading(true);
    try {
      const contents = await commandClient.getTrashContents();
      if (isNewest("trash", ticket)) setTrashContents(contents);
      return contents;
    } finally {
      if (isNewest("trash", ticket)) setTrashLoading(false);
    }
  }

  async function scanModels(folder: string, preferredPath?: string | null): Promise<GgufModel[]> {
    const ticket = takeTicket("models");
    const list = await commandClient.scanGgufModels(folder);
    if (isNewest("models", ticket)) {
      setModels(list);
      const preferred = list.find((model) => model.path === preferredPath);
      setSelectedModelPath(preferred ? preferred.path : list.length > 0 ? list[0].path : "");
    }
    return list;
  }

  async function saveSettings(settings: AppSettings, statusText?: string): Promise<AppSettings> {
    setSettingsSaving(true);
    try {
      const stored = await commandClient.updateAppSettings(settings);
      setDraftSettings(stored);
      setSavedSettings(stored);
      if (statusText) setStatusMessage(statusText);
      return stored;
    } finally {
      setSettingsSaving(false);
    }
  }

  async function loadInitialState() {
    setInitialLoading(true);
    try {
      let settings = await commandClient.getAppSettings();
      if (!window.localStorage.getItem(startedModelHistoryKey)) {
        settings = { ...settings, recentModelPaths: [] };
        await commandClient.updateAppSettings(settings);
        window.localStorage.setItem(startedModelHistoryKey, "true");
      }
      setDraftSettings(settings);
      setSavedSettings(settings);
      if (settings.modelsDirectory) {
        await scanModels(settings.modelsDirectory, settings.lastModelPath);
      }
      await loadTrash();
      const list = await refreshProjects();
      if (list.length > 0) setSelectedProjectId(list[0].id);
    } catch (failure) {
      showError(failure);
    } finally {
      setInitialLoading(false);
    }
  }

  // ---- Reactions (in this order) -----------------------------------------------------------------
  useEffect(() => {
    messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages]);

  useEffect(() => {
    let alive = true;
    const poll = () => {
      commandClient
        .getSystemInfo()
        .then((info) => {
          if (alive) setSystemInfo(readSystemInfo(info));
        })
        .catch((failure) => console.error("No se pudo obtener info del sistema", failure));
    };
    poll();
    const timer = window.setInterval(poll, memoryPollMs);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    if (selectedProjectId === null) {
      setChats([]);
      setSelectedChatId(null);
      return;
    }
    loadChats(selectedProjectId).catch(showError);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedProjectId]);

  useEffect(() => {
    if (selectedChatId === null) {
      setMessages([]);
      setAttachments([]);
      return;
    }
    setAttachments([]);
    loadMessages(selectedChatId).catch(showError);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedChatId]);

  useEffect(() => {
    if (trashOpen) loadTrash().catch(showError);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trashOpen]);

  useEffect(() => {
    void loadInitialState();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- Model library and engine ------------------------------------------------------------------
  async function openModelFile() {
    try {
      const defaultPath = draftSettings.modelsDirectory
        ? draftSettings.modelsDirectory
        : selectedModelPath
          ? parentFolderOf(selectedModelPath)
          : undefined;
      const answer = await openFileDialog({
        multiple: false,
        ...(defaultPath ? { defaultPath } : {}),
        filters: [{ name: "Modelos GGUF", extensions: ["gguf"] }],
      });
      if (typeof answer !== "string" || answer === "") return;
      if (fileNameOf(answer).toLowerCase().startsWith("mmproj")) {
        setErrorMessage(
          "Ese archivo es un complemento de vision mmproj. Abre el modelo GGUF principal que esta en la misma carpeta.",
        );
        return;
      }
      await loadModelFromPath(answer, "Modelo abierto y biblioteca actualizada.");
    } catch (failure) {
      showError(failure);
    }
  }

  /** Scans the model's folder, selects the model and stores folder and model. Lets failures pass. */
  async function loadModelFromPath(path: string, statusText: string): Promise<GgufModel> {
    const folder = parentFolderOf(path);
    const list = await scanModels(folder, path);
    const model = list.find((entry) => entry.path === path);
    if (!model) throw new Error("No se pudo cargar ese modelo desde la carpeta elegida.");
    await saveSettings({ ...draftSettings, modelsDirectory: folder, lastModelPath: path }, statusText);
    return model;
  }

  async function rescanModels() {
    if (!draftSettings.modelsDirectory) {
      setStatusMessage("Abre primero un modelo GGUF.");
      return;
    }
    try {
      const list = await scanModels(draftSettings.modelsDirectory, selectedModelPath);
      setStatusMessage(
        list.length > 0
          ? `Biblioteca actualizada: ${list.length} modelos disponibles.`
          : "No se encontraron modelos .gguf cargables en esta carpeta ni en sus subcarpetas.",
      );
    } catch (failure) {
      showError(failure);
    }
  }

  async function selectLibraryModel(path: string) {
    setSelectedModelPath(path);
    try {
      await saveSettings({ ...draftSettings, lastModelPath: path || null }, "Modelo activo actualizado.");
    } catch (failure) {
      showError(failure);
    }
  }

  async function pickRecentModel(path: string) {
    if (!path || path === selectedModelPath) return;
    if (engineRunning) {
      setPendingSwitchModelPath(path);
      return;
    }
    try {
      await loadModelFromPath(path, "Modelo reciente cargado.");
    } catch (failure) {
      showError(failure);
    }
  }

  async function confirmModelSwitch() {
    const path = pendingSwitchModelPath;
    if (!path) return;
    setPendingSwitchModelPath(null);
    setEngineStarting(true);
    try {
      setStatusMessage("Deteniendo modelo actual...");
      await commandClient.stopLlamaServer();
      setEngineRunning(false);
      const model = await loadModelFromPath(path, "Modelo reciente cargado.");
      await startEngine(path, "Nuevo modelo iniciado.", model.mmprojPath);
    } catch (failure) {
      showError(failure);
    } finally {
      setEngineStarting(false);
    }
  }

  /**
   * Starts the inference server for a model and records it as the newest recent model. The
   * projector defaults to the library entry's; the engine numbers go out as the draft holds them.
   */
  async function startEngine(path: string, statusText = "Motor local iniciado.", mmprojPath?: string | null) {
    if (!path) {
      setErrorMessage("Selecciona un modelo GGUF antes de iniciar el motor.");
      return;
    }
    const projector =
      mmprojPath !== undefined ? mmprojPath : (models.find((model) => model.path === path)?.mmprojPath ?? null);
    setEngineStarting(true);
    setStatusMessage("Iniciando motor local...");
    setErrorMessage(null);
    try {
      await commandClient.startLlamaServer({
        modelPath: path,
        mmprojPath: projector,
        port: inferencePort,
        ctxSize: draftSettings.contextSize,
        nGpuLayers: draftSettings.gpuLayers,
        threads: draftSettings.threads,
      });
      setEngineRunning(true);
      await saveSettings(
        {
          ...draftSettings,
          modelsDirectory: parentFolderOf(path),
          lastModelPath: path,
          recentModelPaths: mergeRecentModels(draftSettings.recentModelPaths, path),
        },
        statusText,
      );
    } catch (failure) {
      showError(failure);
    } finally {
      setEngineStarting(false);
    }
  }

  async function toggleEngine() {
    if (engineStarting) return;
    if (engineRunning) {
      try {
        await commandClient.stopLlamaServer();
        setEngineRunning(false);
        setStatusMessage("Motor detenido.");
      } catch (failure) {
        showError(failure);
      }
      return;
    }
    if (!selectedModelPath) {
      setErrorMessage("Selecciona un modelo GGUF antes de iniciar el motor.");
      return;
    }
    await startEngine(selectedModelPath);
  }

  async function openDownloadPage() {
    try {
      await openUrl(downloadUrl);
    } catch (failure) {
      console.error(failure);
      setErrorMessage("No se pudo abrir la pagina de descargas.");
    }
  }

  // ---- Model parameters --------------------------------------------------------------------------
  function setParameter(key: ParameterKey, value: number) {
    setDraftSettings((draft) => ({ ...draft, [key]: value }));
  }

  function setResponseMode(mode: ResponseMode) {
    setDraftSettings((draft) => ({ ...draft, responseMode: mode }));
  }

  async function saveParameters() {
    if (!settingsDirty) return;
    try {
      await saveSettings({ ...draftSettings, lastModelPath: selectedModelPath || null });
    } catch (failure) {
      showError(failure);
    }
  }

  function toggleSection(id: SectionId) {
    setExpandedSections((sections) => ({ ...sections, [id]: !sections[id] }));
  }

  // ---- Screen ------------------------------------------------------------------------------------
  if (initialLoading) return <LoadingScreen />;

  return (
    <div
      className="flex h-screen w-screen overflow-hidden text-[#231f16]"
      style={
        {
          "--sidebar-width": `${sidebarWidth}px`,
          "--inspector-width": `${inspectorWidth}px`,
        } as CSSProperties
      }
    >
      <aside className="flex w-[var(--sidebar-width)] shrink-0 flex-col gap-3 border-r border-[#e4ddce] bg-[#fbfaf6] p-4">
        <header className="flex items-center gap-2">
          <img src={logoUrl} alt="Corvix" className="size-7 rounded-[8px]" />
          <span className="flex-1 text-[15px] font-semibold text-[#251f14]">Corvix</span>
          <EngineBadge state={engineState} />
        </header>
        <StatusBoxes visibleStatus={visibleStatus} errorMessage={errorMessage} />
      </aside>

      <main className="flex min-w-0 flex-1 flex-col bg-[#f7f4ed]">
        <div className="flex-1 overflow-y-auto p-6">
          <ErrorBoundary>
            <div className="mx-auto flex max-w-[860px] flex-col items-start gap-4">
              <button
                type="button"
                onClick={() => void openDownloadPage()}
                className="rounded-[16px] bg-[#315bf5] px-5 py-2.5 text-[14px] font-semibold text-white shadow-[0_16px_34px_rgba(49,91,245,0.22)] hover:bg-[#2447cd]"
              >
                Descargar
              </button>
            </div>
            <div ref={messagesEndRef} />
          </ErrorBoundary>
        </div>
        <div className="flex items-center gap-2 border-t border-[#e6dece] bg-[#faf8f3] px-6 py-3">
          <ResponseModeSwitch responseMode={draftSettings.responseMode} onChange={setResponseMode} />
        </div>
      </main>

      <aside className="flex w-[var(--inspector-width)] shrink-0 flex-col overflow-x-hidden border-l border-[#e4ddce] bg-[#fbfaf6]">
        <header className="flex items-center gap-2 border-b border-[#ebe3d3] px-5 py-4">
          <Settings2 aria-hidden="true" className="size-4 shrink-0 text-[#7a705d]" />
          <span className="flex-1 text-[14px] font-semibold text-[#2e271c]">Parámetros del Modelo</span>
          <EngineButton state={engineState} hasSelectedModel={selectedModel !== null} onToggle={() => void toggleEngine()} />
          <SaveParametersButton dirty={settingsDirty} saving={settingsSaving} onSave={() => void saveParameters()} />
        </header>
        <div className="flex flex-1 flex-col gap-5 overflow-y-auto p-5">
          <ErrorBoundary>
            <ModelCard
              models={models}
              selectedModel={selectedModel}
              selectedModelPath={selectedModelPath}
              modelsDirectory={draftSettings.modelsDirectory}
              emptyLibraryText={emptyLibraryText}
              recentModels={recentModels}
              recentSelectValue={recentSelectValue}
              selectedRecentEntry={selectedRecentEntry}
              engineRunning={engineRunning}
              engineStarting={engineStarting}
              hasProjector={hasProjector}
              freeRamGb={systemInfo.free_ram_gb}
              lowMemory={lowMemory}
              onOpenModel={() => void openModelFile()}
              onRescan={() => void rescanModels()}
              onSelectLibraryModel={(path) => void selectLibraryModel(path)}
              onPickRecentModel={(path) => void pickRecentModel(path)}
            />
          </ErrorBoundary>
          <ErrorBoundary>
            <ModelSettingsSection
              expanded={expandedSections.modelSettings}
              onToggle={() => toggleSection("modelSettings")}
              settingsTab={settingsTab}
              onTabChange={setSettingsTab}
              draftSettings={draftSettings}
              onChange={setParameter}
              hints={hints}
            />
          </ErrorBoundary>
        </div>
      </aside>

      {pendingSwitchModelPath !== null ? (
        <ModelSwitchDialog
          path={pendingSwitchModelPath}
          entry={pendingSwitchEntry}
          starting={engineStarting}
          onCancel={() => setPendingSwitchModelPath(null)}
          onAccept={() => void confirmModelSwitch()}
        />
      ) : null}
    </div>
  );
}
