import { Cpu, FolderOpen, RotateCcw } from "lucide-react";
import { formatGb, modelLabel } from "../../lib/models";
import type { ReactNode } from "react";
import { SelectField } from "../../components/SelectField";
import { useSettings } from "../settings";
import { useModelLibrary } from "./useModelLibrary";

function Eyebrow({ children }: { children: ReactNode }) {
  return (
    <span className="text-[11px] font-semibold tracking-[0.16em] text-caption uppercase">{children}</span>
  );
}

/** A small pill; `colours` holds its background and text colour classes. */
function Pill({ children, colours }: { children: ReactNode; colours: string }) {
  return (
    <span className={`rounded-full px-2 py-0.5 text-[11px] font-semibold ${colours}`}>
      {children}
    </span>
  );
}

function Tile({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1 rounded-field border border-line bg-column px-3 py-2">
      <span className="flex items-center gap-1 text-[11px] text-caption">{label}</span>
      {children}
    </div>
  );
}

/** What the card reads of the engine: the library is locked while it runs or starts. */
export interface ModelCardProps {
  engineRunning: boolean;
  engineStarting: boolean;
  pickRecentModel: (path: string) => Promise<void>;
}

/** The active model, the library of the current folder, recently started models and the folder. */
export function ModelCard({ engineRunning, engineStarting, pickRecentModel }: ModelCardProps) {
  const library = useModelLibrary();
  const modelsDirectory = useSettings().draftSettings.modelsDirectory;
  const {
    models,
    selectedModel,
    selectedModelPath,
    emptyLibraryText,
    recentModels,
    recentSelectValue,
    selectedRecentEntry,
    hasProjector,
    lowMemory,
  } = library;
  const freeRamGb = library.systemInfo.free_ram_gb;
  const libraryDisabled = engineRunning || engineStarting || models.length === 0;

  return (
    <section
      data-testid="model-card"
      className="flex flex-col gap-4 rounded-card border border-card-line bg-white p-4 shadow-card"
    >
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <Eyebrow>Modelo Activo</Eyebrow>
          {engineRunning ? (
            <Pill colours="bg-success-tint text-success">
              Cargado
            </Pill>
          ) : null}
          {hasProjector ? (
            <Pill colours="bg-accent-tint text-accent">
              Visión
            </Pill>
          ) : null}
        </div>
        <p data-testid="model-title" className="text-[14px] font-semibold break-words text-heading">
          {selectedModel ? modelLabel(selectedModel) : "Sin modelo seleccionado"}
        </p>
        {selectedModel ? (
          <div className="flex flex-col gap-1 rounded-field-sm border border-line bg-column px-3 py-2 text-[11px] break-all text-secondary">
            <span className="font-medium text-heading-soft">{selectedModel.relativePath}</span>
            <span>{selectedModel.path}</span>
            {hasProjector && selectedModel.mmprojRelativePath ? (
              <>
                <hr className="my-1 border-line" />
                <span className="text-accent">Visión: {selectedModel.mmprojRelativePath}</span>
              </>
            ) : null}
          </div>
        ) : (
          <p className="text-[12px] text-secondary">{emptyLibraryText}</p>
        )}
      </div>

      <label className="flex flex-col gap-1.5">
        <span className="text-[11px] font-semibold text-secondary">Modelos en el Directorio Actual</span>
        <SelectField
          aria-label="Modelos en el Directorio Actual"
          value={selectedModelPath}
          disabled={libraryDisabled}
          onChange={(event) => void library.selectLibraryModel(event.target.value)}
        >
          {models.length === 0 ? (
            <option value="">{emptyLibraryText}</option>
          ) : (
            models.map((model) => (
              <option key={model.path} value={model.path}>
                {modelLabel(model)}
              </option>
            ))
          )}
        </SelectField>
      </label>

      <div className="flex flex-col gap-2 rounded-field border border-line bg-column p-3">
        <span className="text-[11px] font-semibold text-secondary">Últimos modelos usados</span>
        {recentModels.length === 0 ? (
          <p className="rounded-field-sm border border-dashed border-handle-line px-3 py-2 text-[12px] text-caption">
            Aún no has iniciado modelos con el motor.
          </p>
        ) : (
          <>
            <SelectField
              aria-label="Últimos modelos usados"
              value={recentSelectValue}
              onChange={(event) => {
                if (event.target.value) void pickRecentModel(event.target.value);
              }}
            >
              <option value="" disabled>
                Selecciona un modelo reciente
              </option>
              {recentModels.map((entry) => (
                <option key={entry.path} value={entry.path}>
                  {entry.title}
                </option>
              ))}
            </SelectField>
            <p className="rounded-field-sm border border-line bg-white px-3 py-2 text-[11px] break-all text-secondary">
              {selectedRecentEntry ? selectedRecentEntry.path : "Selecciona un modelo reciente para ver su ruta completa."}
            </p>
          </>
        )}
      </div>

      <p
        data-testid="models-directory"
        className="rounded-field-sm border border-line bg-column px-3 py-2 text-[11px] break-all text-secondary"
      >
        {modelsDirectory || "Aun no has elegido una carpeta de modelos."}
      </p>

      <div className="grid grid-cols-2 gap-2">
        <button
          type="button"
          onClick={() => void library.openModelFile()}
          className="inline-flex items-center justify-center gap-1.5 rounded-field-sm bg-accent px-3 py-2 text-[12px] font-semibold text-white hover:bg-accent-hover"
        >
          <FolderOpen aria-hidden="true" className="size-4" />
          Abrir modelo
        </button>
        <button
          type="button"
          onClick={() => void library.rescanModels()}
          className="inline-flex items-center justify-center gap-1.5 rounded-field-sm border border-card-line-strong bg-white px-3 py-2 text-[12px] font-semibold text-heading-soft hover:bg-centre"
        >
          <RotateCcw aria-hidden="true" className="size-4" />
          Reescanear
        </button>
      </div>

      <div className="grid grid-cols-3 gap-2">
        <Tile label="Modelos">
          <span data-testid="tile-models" className="text-[14px] font-semibold text-heading">
            {models.length}
          </span>
        </Tile>
        <Tile label="Tamano">
          <span data-testid="tile-size" className="text-[14px] font-semibold text-heading">
            {selectedModel ? formatGb(selectedModel.size_gb) : "--"}
          </span>
        </Tile>
        <Tile
          label={
            <>
              <Cpu aria-hidden="true" className="size-3" />
              RAM libre
            </>
          }
        >
          <span
            data-testid="tile-free-ram"
            className={`text-[14px] font-semibold ${lowMemory ? "text-danger" : "text-success"}`}
          >
            {formatGb(freeRamGb)}
          </span>
        </Tile>
      </div>
    </section>
  );
}
