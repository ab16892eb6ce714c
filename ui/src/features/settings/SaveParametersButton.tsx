import { useSettings } from "./useSettings";

/** "Guardar": stores the edited parameters; usable only while the draft has unsaved changes. */
export function SaveParametersButton({ selectedModelPath }: { selectedModelPath: string }) {
  const { settingsDirty: dirty, settingsSaving: saving, saveParameters } = useSettings();
  return (
    <button
      type="button"
      disabled={saving || !dirty}
      title={dirty ? "Guardar cambios en los parámetros del modelo" : "No hay cambios en los parámetros del modelo"}
      onClick={() => void saveParameters(selectedModelPath)}
      className="rounded-field-sm border border-card-line-strong bg-white px-3 py-1.5 text-[12px] font-semibold text-heading-soft hover:enabled:bg-centre disabled:cursor-not-allowed disabled:opacity-45"
    >
      {saving ? "Guardando..." : "Guardar"}
    </button>
  );
}
