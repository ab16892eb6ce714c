import { Tabs } from "../../components/Tabs";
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
  return <Tabs variant="switch" options={modes} selected={responseMode} onSelect={onChange} />;
}
