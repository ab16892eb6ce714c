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
    <div className="inline-flex rounded-[12px] border border-[#e7dece] bg-[#fbfaf7] p-0.5">
      {modes.map((mode) => {
        const selected = responseMode === mode.id;
        return (
          <button
            key={mode.id}
            type="button"
            aria-pressed={selected}
            onClick={() => onChange(mode.id)}
            className={`rounded-[10px] px-3 py-1 text-[12px] font-semibold ${
              selected ? "bg-white text-[#241d13] shadow-[0_2px_8px_rgba(58,49,32,0.08)]" : "text-[#7a705d]"
            }`}
          >
            {mode.label}
          </button>
        );
      })}
    </div>
  );
}
