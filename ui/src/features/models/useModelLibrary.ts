import { useCallback, useEffect, useMemo, useState } from "react";
import { downloadUrl } from "../../buildConfig";
import { commandClient, openFileDialog, openUrl } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { buildRecentModels, fileNameOf, isProjectorPath, parentFolderOf } from "../../lib/models";
import { readSystemInfo } from "../../lib/systemInfo";
import type { GgufModel, ModelScan, SystemInfo } from "../../lib/types";
import { useLoadTicket } from "../../lib/useLoadTicket";
import type { SettingsState } from "../settings";
import type { StatusState } from "../status";

const memoryPollMs = 10_000;

/** Status of a scan the native side cut short. */
export const scanCutText =
  "La búsqueda de modelos se detuvo: la carpeta tiene demasiados archivos. Solo se muestran los modelos encontrados hasta ese punto; abre un modelo guardado en una carpeta más pequeña.";

/** The model library of the current folder, the selected model and the machine's memory report. */
export function useModelLibraryState(status: StatusState, settings: SettingsState) {
  const { setStatusMessage, setErrorMessage, showError } = status;
  const { draftSettings, saveSettings } = settings;
  const [models, setModels] = useState<GgufModel[]>([]);
  const [selectedModelPath, setSelectedModelPath] = useState("");
  const [systemInfo, setSystemInfo] = useState<SystemInfo>({ total_ram_gb: 0, free_ram_gb: 0 });
  const [pendingSwitchModelPath, setPendingSwitchModelPath] = useState<string | null>(null);
  const tickets = useLoadTicket<"models">();

  const selectedModel = models.find((model) => model.path === selectedModelPath) ?? null;
  const selectedModelSizeGb = selectedModel ? selectedModel.size_gb : 0;
  const lowMemory = systemInfo.free_ram_gb < 2;
  const hasProjector = isProjectorPath(selectedModel?.mmprojPath);
  const emptyLibraryText = draftSettings.modelsDirectory
    ? "No se encontraron modelos .gguf cargables en esta carpeta ni en sus subcarpetas."
    : "Abre un modelo GGUF para empezar.";
  const recentModels = useMemo(
    () => buildRecentModels(draftSettings.recentModelPaths, models),
    [draftSettings.recentModelPaths, models],
  );
  const recentSelectValue = recentModels.some((entry) => entry.path === selectedModelPath) ? selectedModelPath : "";
  const selectedRecentEntry = recentModels.find((entry) => entry.path === recentSelectValue) ?? null;
  const pendingSwitchEntry = recentModels.find((entry) => entry.path === pendingSwitchModelPath) ?? null;

  // The memory poll: at once, then every 10 seconds while the page lives.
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

  const scanModels = useCallback(
    async (folder: string, preferredPath?: string | null): Promise<ModelScan> => {
      const ticket = tickets.take("models");
      const scan = await commandClient.scanGgufModels(folder);
      const list = scan.models;
      if (tickets.isNewest("models", ticket)) {
        setModels(list);
        const preferred = list.find((model) => model.path === preferredPath);
        setSelectedModelPath(preferred ? preferred.path : list.length > 0 ? list[0].path : "");
        if (scan.cut) setStatusMessage(scanCutText);
      }
      return scan;
    },
    [tickets, setStatusMessage],
  );

  /** Scans the model's folder, selects the model and stores folder and model. Lets failures pass. */
  async function loadModelFromPath(path: string, statusText: string): Promise<GgufModel> {
    const folder = parentFolderOf(path);
    const scan = await scanModels(folder, path);
    const model = scan.models.find((entry) => entry.path === path);
    if (!model) throw new Error("No se pudo cargar ese modelo desde la carpeta elegida.");
    await saveSettings(
      { ...draftSettings, modelsDirectory: folder, lastModelPath: path },
      scan.cut ? scanCutText : statusText,
    );
    return model;
  }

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

  async function rescanModels() {
    if (!draftSettings.modelsDirectory) {
      setStatusMessage("Abre primero un modelo GGUF.");
      return;
    }
    try {
      const { models: list, cut } = await scanModels(draftSettings.modelsDirectory, selectedModelPath);
      setStatusMessage(
        cut
          ? scanCutText
          : list.length > 0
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

  async function openDownloadPage() {
    try {
      await openUrl(downloadUrl);
    } catch (failure) {
      console.error(failure);
      setErrorMessage("No se pudo abrir la pagina de descargas.");
    }
  }

  return useConcernValue({
    models,
    selectedModelPath,
    setSelectedModelPath,
    systemInfo,
    selectedModel,
    selectedModelSizeGb,
    lowMemory,
    hasProjector,
    emptyLibraryText,
    recentModels,
    recentSelectValue,
    selectedRecentEntry,
    pendingSwitchModelPath,
    setPendingSwitchModelPath,
    pendingSwitchEntry,
    scanModels,
    loadModelFromPath,
    openModelFile,
    rescanModels,
    selectLibraryModel,
    openDownloadPage,
  });
}

export type ModelLibraryState = ReturnType<typeof useModelLibraryState>;
export const [ModelLibraryContext, useModelLibrary] = concernContext<ModelLibraryState>("useModelLibrary");
