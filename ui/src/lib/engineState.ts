export type EngineState = "stopped" | "starting" | "running";

/** The engine's state as the page shows it; a start (or a whole model switch) counts as starting. */
export function engineStateOf(engineStarting: boolean, engineRunning: boolean): EngineState {
  if (engineStarting) return "starting";
  return engineRunning ? "running" : "stopped";
}

export interface EngineBadgeLook {
  text: string;
  background: string;
  color: string;
}

export const engineBadgeLooks: Record<EngineState, EngineBadgeLook> = {
  stopped: { text: "Motor detenido", background: "#f2ede2", color: "#776d59" },
  starting: { text: "Iniciando motor", background: "#fff4d6", color: "#b27800" },
  running: { text: "Motor activo", background: "#e6f6eb", color: "#11703a" },
};

export interface EngineButtonLook {
  text: string;
  disabled: boolean;
}

/** Text and enabled state of the engine button. */
export function engineButtonLook(state: EngineState, hasSelectedModel: boolean): EngineButtonLook {
  switch (state) {
    case "starting":
      return { text: "Iniciando", disabled: true };
    case "running":
      return { text: "Detener", disabled: false };
    default:
      return { text: "Iniciar", disabled: !hasSelectedModel };
  }
}
