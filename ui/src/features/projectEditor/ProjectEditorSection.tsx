import { BrainCircuit, ChevronDown, CircleCheck, FolderOpen, LoaderCircle } from "lucide-react";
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
  "w-full rounded-[16px] border border-[#e0d7c8] bg-[#fffefb] px-3 py-2 text-[13px] text-[#231f16] outline-none focus:border-[#315bf5]";
const labelLook = "text-[12px] font-semibold text-[#2f281d]";

/** "Configuración del Proyecto": the selected project's name, system prompt and memory. */
export function ProjectEditorSection(props: ProjectEditorSectionProps) {
  const { expanded, onToggle, draft, onChange, memoryUpdating } = props;
  return (
    <section
      data-testid="project-editor"
      className="flex flex-col rounded-[24px] border border-[#e6dece] bg-white p-4 shadow-[0_8px_24px_rgba(58,49,32,0.04)]"
    >
      <button
        type="button"
        aria-expanded={expanded}
        onClick={onToggle}
        className="flex w-full items-center gap-2 text-left text-[14px] font-semibold text-[#2e271c]"
      >
        <FolderOpen aria-hidden="true" className="size-4 text-[#7a705d]" />
        <span className="flex-1">Configuración del Proyecto</span>
        <ChevronDown
          aria-hidden="true"
          className={`size-4 text-[#7a705d] transition-transform duration-200 ${expanded ? "rotate-180" : ""}`}
        />
      </button>
      {expanded ? (
        <div className="mt-4 flex flex-col gap-4">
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
                className="inline-flex items-center gap-1.5 rounded-[12px] bg-[#eef2ff] px-2.5 py-1.5 text-[11px] font-semibold text-[#315bf5] hover:enabled:bg-[#e2e8ff] disabled:cursor-not-allowed disabled:opacity-45"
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
            <p className="text-[11px] leading-5 text-[#8a7f69]">
              Usa este campo para recordar reglas y contexto estable del proyecto. El boton de arriba resume el chat
              actual y actualiza esta memoria automaticamente.
            </p>
          </div>
          <p className="flex items-start gap-2 rounded-[14px] border border-[#d9eadf] bg-[#f3fbf6] px-3 py-2 text-[11px] text-[#4f6c56]">
            <CircleCheck aria-hidden="true" className="mt-0.5 size-3.5 shrink-0 text-[#2f6f45]" />
            Esta memoria solo se reutiliza dentro del proyecto actual.
          </p>
        </div>
      ) : null}
    </section>
  );
}
