import { useState } from "react";
import { commandClient } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { defaultSettings } from "../../lib/constants";
import type { ParameterKey } from "../../lib/parameters";
import { logicalCpuCountOf, settingsDirty as isSettingsDirty } from "../../lib/settings";
import type { AppSettings, ResponseMode, SettingsTab } from "../../lib/types";
import type { StatusState } from "../status";

/** The settings in use (draft) and as stored, their save, and the parameter panel's tab. */
export function useSettingsState(status: StatusState) {
  const { setStatusMessage, showError } = status;
  const [draftSettings, setDraftSettings] = useState<AppSettings>(defaultSettings);
  const [savedSettings, setSavedSettings] = useState<AppSettings>(defaultSettings);
  const [settingsSaving, setSettingsSaving] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("basic");

  const settingsDirty = isSettingsDirty(draftSettings, savedSettings);
  const logicalCpuCount = logicalCpuCountOf(navigator.hardwareConcurrency, draftSettings.threads);

  /** Stores the whole record; the stored answer becomes both copies. Lets failures pass. */
  async function saveSettings(settings: AppSettings, statusText?: string): Promise<AppSettings> {
    setSettingsSaving(true);
    try {
      const stored = await commandClient.updateAppSettings(settings);
      setDraftSettings(stored);
      setSavedSettings(stored);
      if (statusText) setStatusMessage(statusText);
      return stored;
    } finally {
      setSettingsSaving(false);
    }
  }

  /** Both copies take the record read at start-up. */
  function adoptSettings(settings: AppSettings) {
    setDraftSettings(settings);
    setSavedSettings(settings);
  }

  function setParameter(key: ParameterKey, value: number) {
    setDraftSettings((draft) => ({ ...draft, [key]: value }));
  }

  function setResponseMode(mode: ResponseMode) {
    setDraftSettings((draft) => ({ ...draft, responseMode: mode }));
  }

  /** "Guardar": stores the draft together with the selected model. */
  async function saveParameters(selectedModelPath: string) {
    if (!settingsDirty) return;
    try {
      await saveSettings({ ...draftSettings, lastModelPath: selectedModelPath || null });
    } catch (failure) {
      showError(failure);
    }
  }

  return useConcernValue({
    draftSettings,
    setDraftSettings,
    savedSettings,
    settingsSaving,
    settingsTab,
    setSettingsTab,
    settingsDirty,
    logicalCpuCount,
    saveSettings,
    adoptSettings,
    setParameter,
    setResponseMode,
    saveParameters,
  });
}

export type SettingsState = ReturnType<typeof useSettingsState>;
export const [SettingsContext, useSettings] = concernContext<SettingsState>("useSettings");
