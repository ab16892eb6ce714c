import { useModelLibrary } from "../models/useModelLibrary";
import { useSettings } from "./useSettings";

/** "Guardar": stores the edited parameters; usable only while the draft has unsaved changes. */
export function SaveParametersButton() {
  const { settingsDirty: dirty, settingsSaving: saving, saveParameters } = useSettings();
  const { selectedModelPath } = useModelLibrary();
  return (
    <button
      type="button"
      disabled={saving || !dirty}
      title={dirty ? "Guardar cambios en los parámetros del modelo" : "No hay cambios en los parámetros del modelo"}
      onClick={() => void saveParameters(selectedModelPath)}
      className="rounded-[12px] border border-[#e0d7c8] bg-white px-3 py-1.5 text-[12px] font-semibold text-[#2f281d] hover:enabled:bg-[#f7f4ed] disabled:cursor-not-allowed disabled:opacity-45"
    >
      {saving ? "Guardando..." : "Guardar"}
    </button>
  );
}
