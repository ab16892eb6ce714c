import { LoaderCircle, Play, Square } from "lucide-react";
import { engineBadgeLooks, engineButtonLook, type EngineState } from "../../lib/engineState";
import { useModelLibrary } from "../models";
import { useEngine } from "./useEngine";

/** Small pill telling whether the local engine is stopped, starting or running. */
export function EngineBadge() {
  return <EngineBadgeView state={useEngine().engineState} />;
}

/** The engine badge for a given state. */
export function EngineBadgeView({ state }: { state: EngineState }) {
  const look = engineBadgeLooks[state];
  return (
    <span
      data-testid="engine-badge"
      className={`inline-flex shrink-0 items-center rounded-full px-2.5 py-1 text-[11px] font-semibold whitespace-nowrap ${look.colours}`}
    >
      {look.text}
    </span>
  );
}

const buttonColours: Record<EngineState, string> = {
  stopped: "bg-success-button text-success hover:enabled:bg-success-button-hover",
  starting: "bg-progress-tint text-progress",
  running: "bg-danger-soft text-danger hover:enabled:bg-danger-hover",
};

/** Starts the selected model, or stops the running engine. */
export function EngineButton() {
  const { engineState: state, toggleEngine } = useEngine();
  const hasSelectedModel = useModelLibrary().selectedModel !== null;
  const onToggle = () => void toggleEngine();
  const look = engineButtonLook(state, hasSelectedModel);
  return (
    <button
      type="button"
      data-testid="engine-button"
      disabled={look.disabled}
      onClick={onToggle}
      className={`inline-flex items-center gap-1.5 rounded-field-sm px-3 py-1.5 text-[12px] font-semibold disabled:cursor-not-allowed disabled:opacity-40 ${buttonColours[state]}`}
    >
      {state === "starting" ? (
        <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
      ) : state === "running" ? (
        <Square aria-hidden="true" className="size-3.5" fill="currentColor" />
      ) : (
        <Play aria-hidden="true" className="size-3.5" fill="currentColor" />
      )}
      {look.text}
    </button>
  );
}
