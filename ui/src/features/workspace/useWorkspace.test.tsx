import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeShell } from "../../test/fakeShell";
import { useStatusState } from "../status";
import { useWorkspaceState } from "./useWorkspace";

const project = (id: number) => ({ id, name: `P${id}`, systemPrompt: "", memory: "", createdAt: "", updatedAt: "" });
const chat = (id: number, projectId: number) => ({ id, projectId, title: `C${id}`, createdAt: "", updatedAt: "", messageCount: 0 });

function renderWorkspace() {
  const onChatChanged = vi.fn();
  const hook = renderHook(() => useWorkspaceState(useStatusState(), onChatChanged));
  return { ...hook, onChatChanged };
}

afterEach(() => {
  vi.restoreAllMocks();
  delete window.corvixShell;
});

describe("selection sequencing", () => {
  it("loadProjects(newId) still selects the new project when a later refresh answers first", async () => {
    const shell = installFakeShell();
    const slow = deferred<unknown>();
    shell.handlers.list_projects = () => slow.promise;
    const { result } = renderWorkspace();

    let load!: Promise<unknown>;
    act(() => {
      load = result.current.loadProjects(5);
    });
    shell.handlers.list_projects = () => [project(5), project(1)];
    await act(async () => {
      await result.current.refreshProjects();
    });
    await act(async () => {
      slow.resolve([project(5), project(1)]);
      await load;
    });
    expect(result.current.selectedProjectId).toBe(5);
    expect(result.current.projects.map((entry) => entry.id)).toEqual([5, 1]);
  });

  it("a selection made while a load runs is kept when the load finishes", async () => {
    const shell = installFakeShell();
    const slowProjects = deferred<unknown>();
    const slowChats = deferred<unknown>();
    shell.handlers.list_projects = () => slowProjects.promise;
    shell.handlers.list_chats = (args) => (args.projectId === 1 ? slowChats.promise : [chat(20, 2)]);
    const { result } = renderWorkspace();

    let loads!: Promise<unknown>[];
    act(() => {
      result.current.setSelectedProjectId(1);
    });
    act(() => {
      loads = [result.current.loadProjects(), result.current.loadChats(1)];
      result.current.setSelectedProjectId(2);
    });
    await act(async () => {
      slowProjects.resolve([project(1), project(2)]);
      slowChats.resolve([chat(10, 1)]);
      await Promise.all(loads);
    });
    expect(result.current.selectedProjectId).toBe(2);
    // The first project's chats never land in the second project's list.
    await waitFor(() => expect(result.current.chats.map((entry) => entry.id)).toEqual([20]));
  });

  it("messages of a chat that is no longer open are dropped; opening a chat clears the pending attachments", async () => {
    const shell = installFakeShell();
    const slow = deferred<unknown>();
    shell.handlers.get_chat_messages = (args) =>
      args.chatId === 10 ? slow.promise : [{ id: 1, chatId: 11, role: "user", content: "hola", createdAt: "t" }];
    const { result, onChatChanged } = renderWorkspace();
    act(() => result.current.setSelectedChatId(10));
    act(() => result.current.setSelectedChatId(11));
    await waitFor(() => expect(result.current.messages).toHaveLength(1));
    await act(async () => slow.resolve([{ id: 9, chatId: 10, role: "assistant", content: "viejo", createdAt: "t" }]));
    expect(result.current.messages.map((message) => message.content)).toEqual(["hola"]);
    expect(onChatChanged.mock.calls.length).toBeGreaterThanOrEqual(3);
  });

  it("a record stored while a project load runs wins over that load's older copy, not over a later load", async () => {
    const shell = installFakeShell();
    const slow = deferred<unknown>();
    shell.handlers.list_projects = () => slow.promise;
    const { result } = renderWorkspace();

    let load!: Promise<unknown>;
    act(() => {
      load = result.current.loadProjects(7);
    });
    act(() => result.current.replaceProject({ ...project(1), systemPrompt: "guardado" }));
    await act(async () => {
      slow.resolve([project(7), project(1)]);
      await load;
    });
    expect(result.current.projects.map((entry) => [entry.id, entry.systemPrompt])).toEqual([
      [7, ""],
      [1, "guardado"],
    ]);
    expect(result.current.selectedProjectId).toBe(7);

    shell.handlers.list_projects = () => [{ ...project(1), systemPrompt: "cambiado" }, project(7)];
    await act(async () => {
      await result.current.refreshProjects();
    });
    expect(result.current.projects[0].systemPrompt).toBe("cambiado");
  });
});
