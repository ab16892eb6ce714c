import { useLayout } from "../layout";
import { ProjectEditorSection } from "./ProjectEditorSection";
import { useProjectEditor } from "./useProjectEditor";

/** "Configuración del Proyecto" wired to the editor's state and the open sections. */
export function ProjectEditorPanel() {
  const editor = useProjectEditor();
  const { expandedSections, toggleSection } = useLayout();
  return (
    <ProjectEditorSection
      expanded={expandedSections.projectMemory}
      onToggle={() => toggleSection("projectMemory")}
      draft={editor.projectDraft}
      onChange={editor.setDraftField}
      memoryUpdating={editor.memoryUpdating}
      memoryButtonEnabled={editor.memoryButtonEnabled}
      onUpdateMemory={() => void editor.updateProjectMemory()}
    />
  );
}
