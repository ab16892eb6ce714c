export type EngineState = "stopped" | "starting" | "running";

/** The engine's state as the page shows it; a start (or a whole model switch) counts as starting. */
export function engineStateOf(engineStarting: boolean, engineRunning: boolean): EngineState {
  if (engineStarting) return "starting";
  return engineRunning ? "running" : "stopped";
}

export interface EngineBadgeLook {
  text: string;
  /** Background and text colours, as the theme's utility classes. */
  colours: string;
}

export const engineBadgeLooks: Record<EngineState, EngineBadgeLook> = {
  stopped: { text: "Motor detenido", colours: "bg-idle-tint text-idle" },
  starting: { text: "Iniciando motor", colours: "bg-progress-tint text-progress" },
  running: { text: "Motor activo", colours: "bg-success-soft text-success" },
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
