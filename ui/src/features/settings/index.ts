export { ModelSettingsSection } from "./ModelSettingsSection";
export { ResponseModeSwitch } from "./ResponseModeSwitch";
export { SaveParametersButton } from "./SaveParametersButton";
export { SettingsContext, useSettings, useSettingsState, type SettingsState } from "./useSettings";
