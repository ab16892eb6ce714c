import { describe, expect, it } from "vitest";
import type { Chat, Project } from "../../lib/types";
import { chooseSelectedId, filterChats, filterProjects } from "./selection";

describe("chooseSelectedId", () => {
  const list = [{ id: 5 }, { id: 3 }, { id: 9 }];
  it.each([
    ["the preferred entry when listed", list, 9, 3, 9],
    ["the current entry when the preferred one is gone", list, 42, 3, 3],
    ["the current entry with no preference", list, undefined, 9, 9],
    ["the first entry when neither is listed", list, 42, 43, 5],
    ["the first entry with nothing selected", list, null, null, 5],
    ["none for an empty list", [], 5, 5, null],
  ])("%s", (_label, entries, preferred, current, expected) => {
    expect(chooseSelectedId(entries, preferred, current)).toBe(expected);
  });
});

describe("search", () => {
  const project = (id: number, name: string) => ({ id, name }) as Project;
  const chat = (id: number, title: string) => ({ id, title }) as Chat;
  const projects = [project(1, "Planes 2026"), project(2, "Recetas"), project(3, "PLANTAS"), project(4, "Ñandú")];
  const chats = [chat(1, "Plan de viaje"), chat(2, "Notas"), chat(3, "supLANtar")];

  it.each([
    ["", [1, 2, 3, 4], [1, 2, 3]],
    ["   ", [1, 2, 3, 4], [1, 2, 3]],
    ["  plan ", [1, 3], [1, 3]],
    ["LANT", [3], [3]],
    ["ñan", [4], []],
    ["xyz", [], []],
  ])("query %j", (query, projectIds, chatIds) => {
    expect(filterProjects(projects, query).map((p) => p.id)).toEqual(projectIds);
    expect(filterChats(chats, query).map((c) => c.id)).toEqual(chatIds);
  });
});
