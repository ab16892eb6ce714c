import type { Project } from "../../lib/types";

/** The project editor's three fields. */
export interface EditorValues {
  name: string;
  systemPrompt: string;
  memory: string;
}

export const emptyEditorValues: EditorValues = Object.freeze({ name: "", systemPrompt: "", memory: "" });

/** The editor's copy of a stored project, or three empty texts with none. */
export function editorValuesOf(project: Project | null): EditorValues {
  return project
    ? { name: project.name, systemPrompt: project.systemPrompt, memory: project.memory }
    : { ...emptyEditorValues };
}

/**
 * The editor holds the stored record: the trimmed name equals the stored name, and the system
 * prompt and memory are equal exactly (blanks count).
 */
export function editorMatchesRecord(editor: EditorValues, record: EditorValues): boolean {
  return (
    editor.name.trim() === record.name &&
    editor.systemPrompt === record.systemPrompt &&
    editor.memory === record.memory
  );
}

/**
 * The editor after its project's record was replaced (by a reload or another save): a field the
 * user changed since the previous record keeps the user's text, any other field takes the new one.
 */
export function mergeEditorValues(editor: EditorValues, previous: EditorValues, next: EditorValues): EditorValues {
  const pick = (key: keyof EditorValues) => (editor[key] !== previous[key] ? editor[key] : next[key]);
  return { name: pick("name"), systemPrompt: pick("systemPrompt"), memory: pick("memory") };
}
