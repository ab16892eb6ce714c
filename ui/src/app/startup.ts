import type { ModelLibraryState } from "../features/models";
import type { SettingsState } from "../features/settings";
import type { StatusState } from "../features/status";
import type { TrashState } from "../features/trash";
import type { WorkspaceState } from "../features/workspace";
import { commandClient } from "../lib/commandClient";
import { startedModelHistoryKey } from "../lib/constants";
import { afterNextPaint, markWorkspaceDrawn, nextLoadEnd } from "../lib/startupMarks";

/** What the start-up sequence reads and fills. */
export interface StartupConcerns {
  setInitialLoading: (loading: boolean) => void;
  status: Pick<StatusState, "showError">;
  settings: Pick<SettingsState, "adoptSettings">;
  library: Pick<ModelLibraryState, "scanModels">;
  trash: Pick<TrashState, "loadTrash">;
  workspace: Pick<WorkspaceState, "refreshProjects" | "setSelectedProjectId" | "selectedChatIdRef">;
}

/** A started call whose failure is left to whoever awaits it, if anyone does. */
function started<T>(call: Promise<T>): Promise<T> {
  call.catch(() => undefined);
  return call;
}

/**
 * Start-up: settings (the recent list emptied once per installation), library, trash, projects. The
 * three reads that depend on nothing (settings, trash, projects) are asked at once; their results
 * are applied in that step order, and the first failing step is shown and ends the sequence: the
 * later steps' results are not applied. The first project is selected; its chats and its first
 * chat's messages load through the selection's reactions while the loading screen still shows, so
 * the workspace is drawn once, whole. After that paint the workspace-drawn mark is set.
 */
export async function loadInitialState(concerns: StartupConcerns): Promise<void> {
  const { setInitialLoading, status, settings, library, trash, workspace } = concerns;
  setInitialLoading(true);
  const settingsCall = started(commandClient.getAppSettings());
  const trashCall = started(commandClient.getTrashContents());
  const projectsCall = started(commandClient.listProjects());
  try {
    let stored = await settingsCall;
    if (!window.localStorage.getItem(startedModelHistoryKey)) {
      stored = { ...stored, recentModelPaths: [] };
      await commandClient.updateAppSettings(stored);
      window.localStorage.setItem(startedModelHistoryKey, "true");
    }
    settings.adoptSettings(stored);
    if (stored.modelsDirectory) {
      await library.scanModels(stored.modelsDirectory, stored.lastModelPath);
    }
    await trash.loadTrash(trashCall);
    const list = await workspace.refreshProjects(projectsCall);
    if (list.length > 0) {
      const chatsLoaded = nextLoadEnd("chats");
      const messagesLoaded = nextLoadEnd("messages");
      workspace.setSelectedProjectId(list[0].id);
      // The chats' load opens the first chat, whose messages then load; with no chat there is none.
      await chatsLoaded;
      if (workspace.selectedChatIdRef.current !== null) await messagesLoaded;
    }
  } catch (failure) {
    status.showError(failure);
  } finally {
    setInitialLoading(false);
  }
  await afterNextPaint();
  markWorkspaceDrawn();
}
