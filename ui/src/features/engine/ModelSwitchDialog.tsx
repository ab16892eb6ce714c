import { Dialog } from "../../components/Dialog";
import { useModelLibrary } from "../models";
import { useEngine } from "./useEngine";

/** Asks before the running engine is stopped to start a model picked from the recent list. */
export function ModelSwitchDialog() {
  const { pendingSwitchModelPath: path, pendingSwitchEntry: entry, setPendingSwitchModelPath } = useModelLibrary();
  const { engineStarting: starting, confirmModelSwitch } = useEngine();
  if (path === null) return null;
  const onCancel = () => setPendingSwitchModelPath(null);
  const onAccept = () => void confirmModelSwitch();
  return (
    <Dialog labelledBy="model-switch-title" backdrop="switch" className="max-w-[28rem] gap-3 rounded-dialog p-6">
      <span className="text-[11px] font-semibold tracking-[0.16em] text-caption uppercase">Cambiar modelo activo</span>
      <h2 id="model-switch-title" className="text-[18px] font-semibold text-heading">
        Hay un modelo iniciado en este momento.
      </h2>
      <p className="text-[13px] leading-6 text-prose">
        Para cargar otro modelo desde el historial, Corvix debe detener el motor actual e iniciar el nuevo modelo
        seleccionado.
      </p>
      <div className="flex flex-col gap-1 rounded-field border border-line bg-white px-4 py-3">
        <span className="text-[13px] font-semibold break-words text-heading-soft">
          {entry ? entry.title : "Modelo seleccionado"}
        </span>
        <span className="text-[11px] break-all text-secondary">{path}</span>
      </div>
      <div className="flex justify-end gap-2 pt-1">
        <button
          type="button"
          disabled={starting}
          onClick={onCancel}
          className="rounded-field-sm border border-card-line-strong bg-white px-4 py-2 text-[13px] font-semibold text-heading-soft disabled:cursor-not-allowed disabled:opacity-45"
        >
          Cancelar
        </button>
        <button
          type="button"
          disabled={starting}
          onClick={onAccept}
          className="rounded-field-sm bg-accent px-4 py-2 text-[13px] font-semibold text-white hover:enabled:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-45"
        >
          {starting ? "Iniciando..." : "Aceptar"}
        </button>
      </div>
    </Dialog>
  );
}
