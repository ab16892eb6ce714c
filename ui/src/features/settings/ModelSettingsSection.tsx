import { SlidersHorizontal } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import {
  contextSizeLabel,
  gpuLayersLabel,
  maxTokensLabel,
  temperatureLabel,
  threadsLabel,
  topPLabel,
  parameterHints,
} from "../../lib/parameters";
import type { SettingsTab, SystemInfo } from "../../lib/types";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { useLayout } from "../layout";
import { useSettings } from "./useSettings";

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
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
}

function BasicSlider({ title, description, word, valueText, value, min, max, step, onChange }: BasicSliderProps) {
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
        min={min}
        max={max}
        step={step}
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

function AdvancedSlider({ title, value, min, max, step, hint, onChange }: { title: string; value: number; min: number; max: number; step: number; hint: string; onChange: (value: number) => void }) {
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between">
        <span className="text-[13px] font-semibold text-heading-soft">{title}</span>
        <span className="text-[12px] text-heading-soft">{value.toFixed(2)}</span>
      </div>
      <input
        type="range"
        aria-label={title}
        min={min}
        max={max}
        step={step}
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
      <div role="tablist" className="grid grid-cols-2 gap-1 rounded-[14px] border border-well-line bg-well p-1">
        {tabs.map((tab) => {
          const selected = settingsTab === tab.id;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={selected}
              onClick={() => onTabChange(tab.id)}
              className={`rounded-[10px] px-3 py-1.5 text-[12px] font-semibold ${
                selected ? "bg-white text-heading-strong shadow-raised" : "text-secondary"
              }`}
            >
              {tab.label}
            </button>
          );
        })}
      </div>

      {settingsTab === "basic" ? (
        <>
          <Group
            eyebrow="Efecto inmediato"
            sentence="Estos cambios se aplican en el siguiente mensaje."
            line="Creatividad, variedad y respuesta."
          >
            <BasicSlider
              title="Creatividad"
              description="Controla si responde de forma más precisa o más imaginativa."
              word={temperatureLabel(draft.temperature)}
              valueText={draft.temperature.toFixed(2)}
              value={draft.temperature}
              min={0}
              max={2}
              step={0.05}
              onChange={(value) => onChange("temperature", value)}
            />
            <BasicSlider
              title="Variedad"
              description="Decide cuán abierta o conservadora será la respuesta."
              word={topPLabel(draft.topP)}
              valueText={draft.topP.toFixed(2)}
              value={draft.topP}
              min={0}
              max={1}
              step={0.01}
              onChange={(value) => onChange("topP", value)}
            />
            <BasicSlider
              title="Respuesta"
              description="Define si la respuesta será más corta o más desarrollada."
              word={maxTokensLabel(draft.maxTokens)}
              valueText={`${draft.maxTokens} tokens`}
              value={draft.maxTokens}
              min={256}
              max={4096}
              step={128}
              onChange={(value) => onChange("maxTokens", value)}
            />
          </Group>
          <Group
            eyebrow="Requiere reiniciar el motor"
            sentence="Estos cambios se notan cuando detienes y vuelves a iniciar el motor."
            line="Memoria del chat, GPU y CPU."
          >
            <BasicNumber
              title="Memoria del chat"
              description="Cuánto contexto puede recordar el modelo durante la conversación."
              word={contextSizeLabel(draft.contextSize)}
              value={draft.contextSize}
              onChange={(value) => onChange("contextSize", value)}
            />
            <BasicNumber
              title="Uso de GPU"
              description="Define cuánta carga intentará mover a la tarjeta gráfica."
              word={gpuLayersLabel(draft.gpuLayers)}
              value={draft.gpuLayers}
              onChange={(value) => onChange("gpuLayers", value)}
            />
            <BasicNumber
              title="Trabajo de CPU"
              description="Ajusta cuántos hilos del procesador usa la app."
              word={threadsLabel(draft.threads)}
              value={draft.threads}
              onChange={(value) => onChange("threads", value)}
            />
          </Group>
        </>
      ) : (
        <>
          <Group
            eyebrow="Efecto inmediato"
            sentence="Estos controles afectan el siguiente mensaje sin reiniciar el motor."
            line="Temperature, Top P y Max tokens."
          >
            <AdvancedSlider
              title="Temperature"
              value={draft.temperature}
              min={0}
              max={2}
              step={0.05}
              hint={hints.temperature}
              onChange={(value) => onChange("temperature", value)}
            />
            <AdvancedSlider
              title="Top P"
              value={draft.topP}
              min={0}
              max={1}
              step={0.01}
              hint={hints.topP}
              onChange={(value) => onChange("topP", value)}
            />
            <AdvancedNumber
              title="Max tokens"
              value={draft.maxTokens}
              hint={hints.maxTokens}
              onChange={(value) => onChange("maxTokens", value)}
            />
          </Group>
          <Group
            eyebrow="Requiere reiniciar el motor"
            sentence="Ajusta estos valores y luego detén e inicia el motor para notar el cambio."
            line="Context size, GPU layers y Threads."
          >
            <div className="grid grid-cols-2 gap-3">
              <AdvancedNumber
                title="Context size"
                value={draft.contextSize}
                hint={hints.contextSize}
                onChange={(value) => onChange("contextSize", value)}
              />
              <AdvancedNumber
                title="GPU layers"
                value={draft.gpuLayers}
                hint={hints.gpuLayers}
                onChange={(value) => onChange("gpuLayers", value)}
              />
              <AdvancedNumber
                title="Threads"
                value={draft.threads}
                hint={hints.threads}
                onChange={(value) => onChange("threads", value)}
              />
            </div>
          </Group>
        </>
      )}
    </CollapsibleSection>
  );
}
