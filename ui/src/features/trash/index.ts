export { clearTrash, deleteTrashedChat, deleteTrashedProject, type TrashActionContext } from "./actions";
export { TrashPanel } from "./TrashPanel";
export { TrashContext, useTrash, useTrashState, type TrashState } from "./useTrash";
