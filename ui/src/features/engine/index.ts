export { EngineBadge, EngineBadgeView, EngineButton } from "./EngineControls";
export { ModelSwitchDialog } from "./ModelSwitchDialog";
export { EngineContext, useEngine, useEngineState, type EngineConcern } from "./useEngine";
