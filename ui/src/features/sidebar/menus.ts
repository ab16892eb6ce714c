import type { Chat, Project } from "../../lib/types";
import type { ProjectSaveState } from "../projectEditor";

/** The one open actions menu of a row. */
export interface ActionMenu {
  type: "project" | "chat";
  id: number;
  surface: string;
}

/** A row's menu button: opens its menu, or closes it when it is the open one. */
export function toggledActionMenu(open: ActionMenu | null, pressed: ActionMenu): ActionMenu | null {
  const same = open !== null && open.type === pressed.type && open.id === pressed.id && open.surface === pressed.surface;
  return same ? null : pressed;
}

export function isMenuOpen(open: ActionMenu | null, type: ActionMenu["type"], id: number): boolean {
  return open !== null && open.type === type && open.id === id && open.surface === "sidebar";
}

/** The projects a chat can move to: every live project but its own, in the list's order. */
export function moveTargetsOf(projects: readonly Project[], chat: Chat): Project[] {
  return projects.filter((project) => project.id !== chat.projectId);
}

/** The name a new project gets from the "Proyecto" button. */
export function newProjectName(projectCount: number): string {
  return `Proyecto ${projectCount + 1}`;
}

export type BadgeTone = "error" | "progress" | "success";

/** The editor's save badge; none while nothing is selected or everything is stored. */
export function saveBadgeOf(
  selectedProjectId: number | null,
  state: ProjectSaveState,
  saving: boolean,
): { text: string; tone: BadgeTone } | null {
  if (selectedProjectId === null || state === "saved") return null;
  if (state === "error") return { text: "Nombre requerido", tone: "error" };
  return saving ? { text: "Guardando...", tone: "progress" } : { text: "Cambios pendientes", tone: "success" };
}
