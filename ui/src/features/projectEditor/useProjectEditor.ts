import { useState } from "react";
import { concernContext } from "../../lib/concernContext";

/** The project editor's copy of the open project. */
export interface ProjectDraft {
  name: string;
  systemPrompt: string;
  memory: string;
}

export type ProjectSaveState = "saved" | "saving" | "error";

/** The project editor: its copy of the open project, its autosave state and the memory update. */
export function useProjectEditorState() {
  const [projectDraft, setProjectDraft] = useState<ProjectDraft>({ name: "", systemPrompt: "", memory: "" });
  const [projectSaving, setProjectSaving] = useState(false);
  const [projectSaveState, setProjectSaveState] = useState<ProjectSaveState>("saved");
  const [memoryUpdating, setMemoryUpdating] = useState(false);
  return {
    projectDraft,
    setProjectDraft,
    projectSaving,
    setProjectSaving,
    projectSaveState,
    setProjectSaveState,
    memoryUpdating,
    setMemoryUpdating,
  };
}

export type ProjectEditorState = ReturnType<typeof useProjectEditorState>;
export const [ProjectEditorContext, useProjectEditor] = concernContext<ProjectEditorState>("useProjectEditor");
