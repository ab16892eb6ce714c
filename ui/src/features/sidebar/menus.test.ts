import { describe, expect, it } from "vitest";
import type { Chat, Project } from "../../lib/types";
import { moveTargetsOf, saveBadgeOf, toggledActionMenu } from "./menus";

describe("menus", () => {
  it("a menu button opens its menu, replaces another and closes its own", () => {
    const project = { type: "project", id: 1, surface: "sidebar" } as const;
    const chat = { type: "chat", id: 1, surface: "sidebar" } as const;
    expect(toggledActionMenu(null, project)).toBe(project);
    expect(toggledActionMenu(project, chat)).toBe(chat);
    expect(toggledActionMenu(project, { ...project })).toBeNull();
  });

  it("offers every other project as a move target, in list order", () => {
    const projects = [3, 1, 2].map((id) => ({ id }) as Project);
    expect(moveTargetsOf(projects, { projectId: 1 } as Chat).map((p) => p.id)).toEqual([3, 2]);
    expect(moveTargetsOf([{ id: 1 } as Project], { projectId: 1 } as Chat)).toEqual([]);
  });

  it.each([
    [null, "error", false, null],
    [1, "saved", true, null],
    [1, "error", true, "Nombre requerido"],
    [1, "saving", true, "Guardando..."],
    [1, "saving", false, "Cambios pendientes"],
  ] as const)("badge for project %s in %s (saving %s)", (id, state, saving, text) => {
    expect(saveBadgeOf(id, state, saving)?.text ?? null).toBe(text);
  });
});
