import { useCallback, useEffect, useRef, useState } from "react";
import { streamChatCompletion } from "../../lib/chatStream";
import { commandClient, onWindowClose } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import type { EngineConcern } from "../engine";
import type { SettingsState } from "../settings";
import type { StatusState } from "../status";
import type { WorkspaceState } from "../workspace";
import { ProjectAutosave, type ProjectSaveState } from "./autosave";
import { emptyEditorValues, type EditorValues } from "./editorValues";
import { runMemoryUpdate } from "./memory";

/** The project editor's copy of the open project. */
export type ProjectDraft = EditorValues;
export type { ProjectSaveState } from "./autosave";

/**
 * The project editor: its copy of the open project, stored by itself 700 ms after the last edit,
 * and the memory update that asks the running model for a new project memory.
 */
export function useProjectEditorState(
  status: StatusState,
  workspace: WorkspaceState,
  settings: SettingsState,
  engine: EngineConcern,
) {
  const { showError, setStatusMessage, setErrorMessage } = status;
  const { selectedProject, selectedProjectId, replaceProject, refreshProjects, knownProject } = workspace;
  const [projectDraft, setProjectDraft] = useState<ProjectDraft>(() => ({ ...emptyEditorValues }));
  const [projectSaving, setProjectSaving] = useState(false);
  const [projectSaveState, setProjectSaveState] = useState<ProjectSaveState>("saved");
  const [memoryUpdating, setMemoryUpdating] = useState(false);

  // Values read by operations that finish later: the editor and the list as they are then.
  const latest = useRef({ projectDraft });
  latest.current = { projectDraft };

  const autosave = useRef<ProjectAutosave | null>(null);
  if (autosave.current === null) {
    autosave.current = new ProjectAutosave({
      save: (projectId, values) => commandClient.updateProject({ id: projectId, ...values }),
      setSaveState: setProjectSaveState,
      setSaving: setProjectSaving,
      stored: replaceProject,
      failed: showError,
    });
  }

  // syncProjectDraft and projectAutosave: the editor follows the selected project's record and
  // every change of either schedules its save.
  useEffect(() => {
    const shown = autosave.current!.update(selectedProject, projectDraft);
    if (shown !== projectDraft) setProjectDraft(shown);
  }, [projectDraft, selectedProject, selectedProjectId]);

  useEffect(() => () => autosave.current!.dispose(), []);

  // A window that closes first stores an edit still waiting for its pause.
  useEffect(() => onWindowClose(() => autosave.current!.storeBeforeClose()), []);

  const holdProjectSave = useCallback(() => autosave.current!.hold(), []);
  const flushProjectSave = useCallback(() => autosave.current!.flush(), []);

  const setDraftField = useCallback((field: keyof ProjectDraft, value: string) => {
    setProjectDraft((draft) => ({ ...draft, [field]: value }));
  }, []);

  const { engineRunning, inferenceLink } = engine;
  const { messages, selectedProjectIdRef } = workspace;
  const maxTokens = settings.draftSettings.maxTokens;

  async function updateProjectMemory() {
    await runMemoryUpdate({
      selectedProjectId: selectedProjectIdRef.current,
      engineRunning,
      messages,
      editor: projectDraft,
      maxTokens,
      port: inferenceLink?.port ?? 0,
      apiKey: inferenceLink?.apiKey ?? "",
      stream: streamChatCompletion,
      // A project that is no longer listed (trashed meanwhile) keeps the values last stored.
      currentValues: (projectId) =>
        selectedProjectIdRef.current === projectId ? latest.current.projectDraft : knownProject(projectId),
      updateProject: commandClient.updateProject,
      projectStored: replaceProject,
      refreshProjects: () => refreshProjects(),
      holdProjectSave,
      flushProjectSave,
      setStatus: setStatusMessage,
      setError: setErrorMessage,
      showError,
      setUpdating: setMemoryUpdating,
    });
  }

  const memoryButtonEnabled = selectedProjectId !== null && engineRunning && !memoryUpdating && messages.length > 0;

  return useConcernValue({
    projectDraft,
    setProjectDraft,
    setDraftField,
    projectSaving,
    projectSaveState,
    memoryUpdating,
    memoryButtonEnabled,
    updateProjectMemory,
    holdProjectSave,
    flushProjectSave,
  });
}

export type ProjectEditorState = ReturnType<typeof useProjectEditorState>;
export const [ProjectEditorContext, useProjectEditor] = concernContext<ProjectEditorState>("useProjectEditor");
