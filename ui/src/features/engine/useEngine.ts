import { useMemo, useRef, useState } from "react";
import { commandClient } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { inferencePort } from "../../lib/constants";
import { engineStateOf } from "../../lib/engineState";
import { mergeRecentModels, parentFolderOf } from "../../lib/models";
import type { ServerLink } from "../../lib/types";
import type { ModelLibraryState } from "../models";
import type { SettingsState } from "../settings";
import type { StatusState } from "../status";

/** How chat requests reach the running server: its port and its key, as its start answered them. */
export type InferenceLink = Pick<ServerLink, "port" | "apiKey">;

/**
 * The local inference server as the page started it: start, stop, the switch to another model,
 * and the notice that the server ended by itself. The engine runs exactly while the page holds
 * the link of the server it started.
 */
export function useEngineState(status: StatusState, settings: SettingsState, library: ModelLibraryState) {
  const { setStatusMessage, setErrorMessage, showError } = status;
  const { draftSettings, saveSettings } = settings;
  const { models, selectedModelPath, pendingSwitchModelPath, setPendingSwitchModelPath, loadModelFromPath } = library;
  const [link, setLink] = useState<ServerLink | null>(null);
  const [engineStarting, setEngineStarting] = useState(false);
  const engineRunning = link !== null;
  const engineState = engineStateOf(engineStarting, engineRunning);
  // The server the page counts as running, read by the exit notice when it arrives.
  const runningServerId = useRef<number | null>(null);

  function running(next: ServerLink | null) {
    runningServerId.current = next?.serverId ?? null;
    setLink(next);
  }

  /** Waits for the started server to end; when it ends by itself while still counted as running, the engine stops and says why. */
  function watchServer(serverId: number) {
    commandClient.waitLlamaServerExit(serverId).then(
      (exitText) => {
        if (exitText === null || runningServerId.current !== serverId) return;
        running(null);
        setErrorMessage(exitText);
      },
      () => undefined,
    );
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
      const started = await commandClient.startLlamaServer({
        modelPath: path,
        mmprojPath: projector,
        port: inferencePort,
        ctxSize: draftSettings.contextSize,
        nGpuLayers: draftSettings.gpuLayers,
        threads: draftSettings.threads,
      });
      running(started);
      watchServer(started.serverId);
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
        running(null);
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

  /** A model picked from the recent list: loaded at once, or held for confirmation while the engine runs. */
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
      running(null);
      const model = await loadModelFromPath(path, "Modelo reciente cargado.");
      await startEngine(path, "Nuevo modelo iniciado.", model.mmprojPath);
    } catch (failure) {
      showError(failure);
    } finally {
      setEngineStarting(false);
    }
  }

  const inferenceLink = useMemo<InferenceLink | null>(() => link && { port: link.port, apiKey: link.apiKey }, [link]);

  return useConcernValue({
    engineRunning,
    inferenceLink,
    engineStarting,
    engineState,
    startEngine,
    toggleEngine,
    pickRecentModel,
    confirmModelSwitch,
  });
}

export type EngineConcern = ReturnType<typeof useEngineState>;
export const [EngineContext, useEngine] = concernContext<EngineConcern>("useEngine");
