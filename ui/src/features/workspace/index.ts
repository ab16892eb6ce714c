export { WorkspaceContext, toDisplayMessage, useWorkspace, useWorkspaceState, type WorkspaceState } from "./useWorkspace";
