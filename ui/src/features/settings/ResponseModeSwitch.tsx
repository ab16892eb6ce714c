import type { ResponseMode } from "../../lib/types";
import { useSettings } from "./useSettings";

const modes: { id: ResponseMode; label: string }[] = [
  { id: "fast", label: "Rapido" },
  { id: "reasoning", label: "Razonar" },
];

/** The two response-mode buttons; a stored mode of any other text shows neither as selected. */
export function ResponseModeSwitch() {
  const { draftSettings, setResponseMode: onChange } = useSettings();
  const responseMode = draftSettings.responseMode;
  return (
    <div className="inline-flex rounded-field-sm border border-well-line bg-well p-0.5">
      {modes.map((mode) => {
        const selected = responseMode === mode.id;
        return (
          <button
            key={mode.id}
            type="button"
            aria-pressed={selected}
            onClick={() => onChange(mode.id)}
            className={`rounded-[10px] px-3 py-1 text-[12px] font-semibold ${
              selected ? "bg-white text-heading-strong shadow-raised" : "text-secondary"
            }`}
          >
            {mode.label}
          </button>
        );
      })}
    </div>
  );
}
