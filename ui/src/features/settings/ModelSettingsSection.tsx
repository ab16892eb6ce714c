import { SlidersHorizontal } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import {
  engineParameters,
  parameterHints,
  parameterTable,
  requestParameters,
  type ParameterSpec,
} from "../../lib/parameters";
import type { SettingsTab, SystemInfo } from "../../lib/types";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { Tabs } from "../../components/Tabs";
import { useLayout } from "../layout";
import { useSettings } from "./useSettings";

type SliderRange = NonNullable<ParameterSpec["slider"]>;

/** A number field holds whatever is typed; an emptied field holds 0. Ranges are the native side's concern. */
function numberFrom(text: string): number {
  return Number(text);
}

function Group({ eyebrow, sentence, line, children }: { eyebrow: string; sentence: string; line: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-4 rounded-field border border-line p-4">
      <div className="flex flex-col gap-1">
        <span className="text-[11px] font-semibold tracking-[0.14em] text-caption uppercase">{eyebrow}</span>
        <p className="text-[13px] font-medium text-heading-soft">{sentence}</p>
        <p className="text-[11px] text-caption">{line}</p>
      </div>
      {children}
    </div>
  );
}

interface BasicSliderProps {
  title: string;
  description: string;
  word: string;
  valueText: string;
  value: number;
  range: SliderRange;
  onChange: (value: number) => void;
}

function BasicSlider({ title, description, word, valueText, value, range, onChange }: BasicSliderProps) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-start justify-between gap-3">
        <div className="flex min-w-0 flex-col gap-0.5">
          <span className="text-[13px] font-semibold text-heading-soft">{title}</span>
          <span className="text-[11px] text-secondary">{description}</span>
        </div>
        <div className="flex shrink-0 flex-col items-end">
          <span className="text-[11px] font-semibold text-accent">{word}</span>
          <span className="text-[12px] text-heading-soft">{valueText}</span>
        </div>
      </div>
      <input
        type="range"
        aria-label={title}
        min={range.min}
        max={range.max}
        step={range.step}
        value={value}
        onChange={(event) => onChange(numberFrom(event.target.value))}
        className="w-full accent-accent"
      />
    </div>
  );
}

function BasicNumber({ title, description, word, value, onChange }: { title: string; description: string; word: string; value: number; onChange: (value: number) => void }) {
  return (
    <div className="flex items-start justify-between gap-3 rounded-field-sm border border-line bg-column p-3">
      <label className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="text-[13px] font-semibold text-heading-soft">{title}</span>
        <span className="text-[11px] text-secondary">{description}</span>
        <input
          type="number"
          aria-label={title}
          value={value}
          onChange={(event) => onChange(numberFrom(event.target.value))}
          className="mt-1 w-full rounded-field-sm border border-card-line-strong bg-white px-3 py-1.5 text-[12px] text-ink outline-none focus:border-accent"
        />
      </label>
      <span className="shrink-0 text-[11px] font-semibold text-accent">{word}</span>
    </div>
  );
}

function Hint({ children }: { children: ReactNode }) {
  return <p className="text-[11px] text-caption">{children}</p>;
}

function AdvancedSlider({ title, value, range, hint, onChange }: { title: string; value: number; range: SliderRange; hint: string; onChange: (value: number) => void }) {
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between">
        <span className="text-[13px] font-semibold text-heading-soft">{title}</span>
        <span className="text-[12px] text-heading-soft">{value.toFixed(2)}</span>
      </div>
      <input
        type="range"
        aria-label={title}
        min={range.min}
        max={range.max}
        step={range.step}
        value={value}
        onChange={(event) => onChange(numberFrom(event.target.value))}
        className="w-full accent-accent"
      />
      <Hint>{hint}</Hint>
    </div>
  );
}

function AdvancedNumber({ title, value, hint, onChange }: { title: string; value: number; hint: string; onChange: (value: number) => void }) {
  return (
    <label className="flex min-w-0 flex-col gap-1.5">
      <span className="text-[12px] font-semibold text-heading-soft">{title}</span>
      <input
        type="number"
        aria-label={title}
        value={value}
        onChange={(event) => onChange(numberFrom(event.target.value))}
        className="w-full rounded-field-sm border border-card-line-strong bg-white px-3 py-1.5 text-[12px] text-ink outline-none focus:border-accent"
      />
      <Hint>{hint}</Hint>
    </label>
  );
}

const tabs: { id: SettingsTab; label: string }[] = [
  { id: "basic", label: "Básico" },
  { id: "advanced", label: "Avanzado" },
];

/** What the hints read of the machine and the selected model. */
export interface ModelSettingsSectionProps {
  systemInfo: SystemInfo;
  selectedModelSizeGb: number;
}

/** "Ajustes del modelo": the generation and engine parameters of the draft settings, on two tabs. */
export function ModelSettingsSection({ systemInfo, selectedModelSizeGb }: ModelSettingsSectionProps) {
  const { draftSettings: draft, settingsTab, setSettingsTab: onTabChange, setParameter: onChange, logicalCpuCount } = useSettings();
  const { expandedSections, toggleSection } = useLayout();
  const expanded = expandedSections.modelSettings;
  const onToggle = () => toggleSection("modelSettings");
  const hints = useMemo(
    () => parameterHints(systemInfo.free_ram_gb, selectedModelSizeGb, logicalCpuCount),
    [systemInfo.free_ram_gb, selectedModelSizeGb, logicalCpuCount],
  );
  return (
    <CollapsibleSection
      testId="model-settings"
      title="Ajustes del modelo"
      icon={SlidersHorizontal}
      expanded={expanded}
      onToggle={onToggle}
    >
      <Tabs variant="tabs" options={tabs} selected={settingsTab} onSelect={onTabChange} />

      {settingsTab === "basic" ? (
        <>
          <Group
            eyebrow="Efecto inmediato"
            sentence="Estos cambios se aplican en el siguiente mensaje."
            line="Creatividad, variedad y respuesta."
          >
            {requestParameters.map((key) => {
              const spec = parameterTable[key];
              return (
                <BasicSlider
                  key={key}
                  title={spec.basicTitle}
                  description={spec.description}
                  word={spec.label(draft[key])}
                  valueText={spec.valueText(draft[key])}
                  value={draft[key]}
                  range={spec.slider!}
                  onChange={(value) => onChange(key, value)}
                />
              );
            })}
          </Group>
          <Group
            eyebrow="Requiere reiniciar el motor"
            sentence="Estos cambios se notan cuando detienes y vuelves a iniciar el motor."
            line="Memoria del chat, GPU y CPU."
          >
            {engineParameters.map((key) => {
              const spec = parameterTable[key];
              return (
                <BasicNumber
                  key={key}
                  title={spec.basicTitle}
                  description={spec.description}
                  word={spec.label(draft[key])}
                  value={draft[key]}
                  onChange={(value) => onChange(key, value)}
                />
              );
            })}
          </Group>
        </>
      ) : (
        <>
          <Group
            eyebrow="Efecto inmediato"
            sentence="Estos controles afectan el siguiente mensaje sin reiniciar el motor."
            line="Temperature, Top P y Max tokens."
          >
            {requestParameters.map((key) => {
              const spec = parameterTable[key];
              return spec.advancedControl === "slider" ? (
                <AdvancedSlider
                  key={key}
                  title={spec.advancedTitle}
                  value={draft[key]}
                  range={spec.slider!}
                  hint={hints[key]}
                  onChange={(value) => onChange(key, value)}
                />
              ) : (
                <AdvancedNumber
                  key={key}
                  title={spec.advancedTitle}
                  value={draft[key]}
                  hint={hints[key]}
                  onChange={(value) => onChange(key, value)}
                />
              );
            })}
          </Group>
          <Group
            eyebrow="Requiere reiniciar el motor"
            sentence="Ajusta estos valores y luego detén e inicia el motor para notar el cambio."
            line="Context size, GPU layers y Threads."
          >
            <div className="grid grid-cols-2 gap-3">
              {engineParameters.map((key) => (
                <AdvancedNumber
                  key={key}
                  title={parameterTable[key].advancedTitle}
                  value={draft[key]}
                  hint={hints[key]}
                  onChange={(value) => onChange(key, value)}
                />
              ))}
            </div>
          </Group>
        </>
      )}
    </CollapsibleSection>
  );
}
