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

/**
 * Start-up: settings (the recent list emptied once per installation), library, trash, projects, in
 * that order; the first failing step is shown and ends the sequence. The first project is selected,
 * and once its chats and its first chat's messages are drawn the workspace-drawn mark is set.
 */
export async function loadInitialState(concerns: StartupConcerns): Promise<void> {
  const { setInitialLoading, status, settings, library, trash, workspace } = concerns;
  setInitialLoading(true);
  let selectedProjectId: number | null = null;
  try {
    let stored = await commandClient.getAppSettings();
    if (!window.localStorage.getItem(startedModelHistoryKey)) {
      stored = { ...stored, recentModelPaths: [] };
      await commandClient.updateAppSettings(stored);
      window.localStorage.setItem(startedModelHistoryKey, "true");
    }
    settings.adoptSettings(stored);
    if (stored.modelsDirectory) {
      await library.scanModels(stored.modelsDirectory, stored.lastModelPath);
    }
    await trash.loadTrash();
    const list = await workspace.refreshProjects();
    if (list.length > 0) {
      selectedProjectId = list[0].id;
      workspace.setSelectedProjectId(selectedProjectId);
    }
  } catch (failure) {
    status.showError(failure);
  } finally {
    setInitialLoading(false);
  }
  await workspaceDrawn(selectedProjectId, workspace);
}

/** Waits for the loads that selecting the first project sets off, then for their paint. */
async function workspaceDrawn(
  projectId: number | null,
  workspace: Pick<WorkspaceState, "selectedChatIdRef">,
): Promise<void> {
  if (projectId !== null) {
    await nextLoadEnd("chats", projectId);
    const chatId = workspace.selectedChatIdRef.current;
    if (chatId !== null) await nextLoadEnd("messages", chatId);
  }
  await afterNextPaint();
  markWorkspaceDrawn();
}
