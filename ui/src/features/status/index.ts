export { StatusBoxes, StatusBoxesView } from "./StatusBoxes";
export { StatusContext, useStatus, useStatusState, type StatusState } from "./useStatus";
