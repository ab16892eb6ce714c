export type { ProjectSaveState } from "./autosave";
export { ProjectEditorPanel } from "./ProjectEditorPanel";
export {
  ProjectEditorContext,
  useProjectEditor,
  useProjectEditorState,
  type ProjectEditorState,
} from "./useProjectEditor";
