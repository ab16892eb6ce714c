import { BrainCircuit, CircleCheck, FolderOpen, LoaderCircle } from "lucide-react";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import type { EditorValues } from "./editorValues";

interface ProjectEditorSectionProps {
  expanded: boolean;
  onToggle: () => void;
  draft: EditorValues;
  onChange: (field: keyof EditorValues, value: string) => void;
  memoryUpdating: boolean;
  /** Off while no project is selected, the engine is stopped, an update runs or the chat is empty. */
  memoryButtonEnabled: boolean;
  onUpdateMemory: () => void;
}

const fieldLook =
  "w-full rounded-field border border-card-line-strong bg-card px-3 py-2 text-[13px] text-ink outline-none focus:border-accent";
const labelLook = "text-[12px] font-semibold text-heading-soft";

/** "Configuración del Proyecto": the selected project's name, system prompt and memory. */
export function ProjectEditorSection(props: ProjectEditorSectionProps) {
  const { expanded, onToggle, draft, onChange, memoryUpdating } = props;
  return (
    <CollapsibleSection
      title="Configuración del Proyecto"
      icon={FolderOpen}
      expanded={expanded}
      onToggle={onToggle}
      testId="project-editor"
    >
      <label className="flex flex-col gap-1.5">
        <span className={labelLook}>Nombre</span>
        <input
          type="text"
          value={draft.name}
          onChange={(event) => onChange("name", event.target.value)}
          className={fieldLook}
        />
      </label>
      <label className="flex flex-col gap-1.5">
        <span className={labelLook}>System prompt</span>
        <textarea
          rows={5}
          value={draft.systemPrompt}
          onChange={(event) => onChange("systemPrompt", event.target.value)}
          className={`${fieldLook} resize-y`}
        />
      </label>
      <div className="flex flex-col gap-1.5">
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="project-memory-field" className={labelLook}>
            Memoria reutilizable
          </label>
          <button
            type="button"
            onClick={props.onUpdateMemory}
            disabled={!props.memoryButtonEnabled}
            className="inline-flex items-center gap-1.5 rounded-field-sm bg-accent-tint px-2.5 py-1.5 text-[11px] font-semibold text-accent hover:enabled:bg-accent/15 disabled:cursor-not-allowed disabled:opacity-45"
          >
            {memoryUpdating ? (
              <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
            ) : (
              <BrainCircuit aria-hidden="true" className="size-3.5" />
            )}
            {memoryUpdating ? "Actualizando..." : "Actualizar memoria"}
          </button>
        </div>
        <textarea
          id="project-memory-field"
          rows={7}
          value={draft.memory}
          onChange={(event) => onChange("memory", event.target.value)}
          className={`${fieldLook} resize-y`}
        />
        <p className="text-[11px] leading-5 text-caption">
          Usa este campo para recordar reglas y contexto estable del proyecto. El boton de arriba resume el chat
          actual y actualiza esta memoria automaticamente.
        </p>
      </div>
      <p className="flex items-start gap-2 rounded-[14px] border border-tip-line bg-tip-tint px-3 py-2 text-[11px] text-tip">
        <CircleCheck aria-hidden="true" className="mt-0.5 size-3.5 shrink-0 text-tip-heading" />
        Esta memoria solo se reutiliza dentro del proyecto actual.
      </p>
    </CollapsibleSection>
  );
}
