import { describe, expect, it } from "vitest";
import type { Chat, Project } from "../../lib/types";
import { clearTrash, deleteTrashedProject, type TrashActionContext } from "../trash";
import {
  askRenameChat,
  askRenameProject,
  createNewProject,
  moveChat,
  sendChatToTrash,
  sendProjectToTrash,
  startNewChat,
  type SidebarActionContext,
} from "./actions";

const plan = { id: 1, name: "Plan", systemPrompt: "sp", memory: "- m" } as Project;
const notes = { id: 4, projectId: 1, title: "Notas" } as Chat;

/** A page whose calls are written to a log; `failing` names a command that rejects with its text. */
function page(options: { prompt?: string | null; failing?: string; selectedChatId?: number | null } = {}) {
  const log: string[] = [];
  let selectedProjectId: number | null = 1;
  let selectedChatId: number | null = options.selectedChatId ?? 4;
  const command =
    (name: string) =>
    async (...args: unknown[]) => {
      log.push(`${name}(${args.map((a) => JSON.stringify(a)).join(",")})`);
      if (options.failing === name) throw `${name} fallo`;
      return { id: 9 };
    };
  const context: SidebarActionContext = {
    commands: {
      createProject: command("createProject"),
      updateProject: command("updateProject"),
      trashProject: command("trashProject"),
      renameChat: command("renameChat"),
      moveChatToProject: command("moveChatToProject"),
      trashChat: command("trashChat"),
    } as unknown as SidebarActionContext["commands"],
    projects: () => [{ ...plan, systemPrompt: "sp", memory: "- m" }, { ...plan, id: 2 }],
    selectedProjectId: () => selectedProjectId,
    selectedChatId: () => selectedChatId,
    setSelectedProjectId: (id) => {
      selectedProjectId = id;
      log.push(`project=${id}`);
    },
    setSelectedChatId: (id) => {
      selectedChatId = id;
      log.push(`chat=${id}`);
    },
    setMessages: (messages) => log.push(`messages=${messages.length}`),
    setComposerText: (text) => log.push(`composer=${JSON.stringify(text)}`),
    loadProjects: async (id) => log.push(`loadProjects(${id ?? ""})`),
    loadChats: async (projectId, chatId) => log.push(`loadChats(${projectId}${chatId ? `,${chatId}` : ""})`),
    loadTrash: async () => log.push("loadTrash"),
    setStatus: (text) => log.push(`status:${text}`),
    setError: (text) => log.push(`error:${text}`),
    showError: (failure) => log.push(`showError:${failure}`),
    knownProject: (id) => (id === 1 ? { ...plan, systemPrompt: "sp", memory: "- m" } : null),
    flushProjectSave: async () => {
      log.push("flush");
    },
    holdProjectSave: () => {
      log.push("hold");
      return (reloaded) => log.push(reloaded ? "release:reloaded" : "release");
    },
    closeActionMenu: () => log.push("closeMenu"),
    closeMoveMenu: () => log.push("closeMove"),
    promptName: async (label, value) => {
      log.push(`prompt:${label}=${value}`);
      return options.prompt === undefined ? null : options.prompt;
    },
  };
  return { context, log };
}

describe("sidebar actions", () => {
  it.each([
    [
      "create a project",
      {},
      (c: SidebarActionContext) => createNewProject(c),
      ['createProject("Proyecto 3")', "loadProjects(9)", "status:Proyecto creado."],
    ],
    [
      "start a new chat",
      {},
      (c: SidebarActionContext) => startNewChat(c),
      ["chat=null", "messages=0", 'composer=""', "error:null", "status:Chat nuevo listo. Se guardara cuando envies el primer mensaje."],
    ],
    [
      "rename a project with the prompt and memory stored when it is sent, after a waiting edit",
      { prompt: "  Plan B " },
      (c: SidebarActionContext) => askRenameProject(c, { ...plan, systemPrompt: "antes" }),
      [
        "prompt:Nuevo nombre del proyecto=Plan",
        "flush",
        "hold",
        'updateProject({"id":1,"name":"Plan B","systemPrompt":"sp","memory":"- m"})',
        "loadProjects(1)",
        "status:Proyecto renombrado.",
        "release:reloaded",
        "closeMenu",
      ],
    ],
    [
      "pass a blank project name on to the store",
      { prompt: "   ", failing: "updateProject" },
      (c: SidebarActionContext) => askRenameProject(c, plan),
      [
        "prompt:Nuevo nombre del proyecto=Plan",
        "flush",
        "hold",
        'updateProject({"id":1,"name":"","systemPrompt":"sp","memory":"- m"})',
        "showError:updateProject fallo",
        "release",
        "closeMenu",
      ],
    ],
    [
      "keep an unchanged project name",
      { prompt: " Plan " },
      (c: SidebarActionContext) => askRenameProject(c, plan),
      ["prompt:Nuevo nombre del proyecto=Plan", "closeMenu"],
    ],
    ["cancel a chat rename", { prompt: null }, (c: SidebarActionContext) => askRenameChat(c, notes), ["prompt:Nuevo nombre del chat=Notas", "closeMenu", "closeMove"]],
    ["leave an empty chat name", { prompt: "" }, (c: SidebarActionContext) => askRenameChat(c, notes), ["prompt:Nuevo nombre del chat=Notas", "closeMenu", "closeMove"]],
    [
      "rename a chat and select it",
      { prompt: "Ideas ", selectedChatId: 7 },
      (c: SidebarActionContext) => askRenameChat(c, notes),
      ["prompt:Nuevo nombre del chat=Notas", 'renameChat(4,"Ideas")', "loadChats(1,4)", "status:Chat renombrado.", "closeMenu", "closeMove"],
    ],
    [
      "trash the selected project",
      {},
      (c: SidebarActionContext) => sendProjectToTrash(c, 1),
      ["trashProject(1)", "project=null", "chat=null", "messages=0", "loadProjects()", "loadTrash", "status:Proyecto movido a la papelera.", "closeMenu", "closeMove"],
    ],
    [
      "trash another project",
      {},
      (c: SidebarActionContext) => sendProjectToTrash(c, 2),
      ["trashProject(2)", "loadProjects()", "loadTrash", "status:Proyecto movido a la papelera.", "closeMenu", "closeMove"],
    ],
    [
      "move the open chat",
      {},
      (c: SidebarActionContext) => moveChat(c, notes, 2),
      ["moveChatToProject(4,2)", "chat=null", "messages=0", "loadChats(1)", "loadProjects()", "status:Chat movido a otro proyecto.", "closeMenu", "closeMove"],
    ],
    [
      "trash a chat that is not open",
      { selectedChatId: 7 },
      (c: SidebarActionContext) => sendChatToTrash(c, 4),
      ["trashChat(4)", "loadChats(1)", "loadTrash", "status:Chat movido a la papelera.", "closeMenu", "closeMove"],
    ],
    [
      "reload nothing when the move fails",
      { failing: "moveChatToProject" },
      (c: SidebarActionContext) => moveChat(c, notes, 2),
      ["moveChatToProject(4,2)", "showError:moveChatToProject fallo", "closeMenu", "closeMove"],
    ],
  ] as const)("%s", async (_label, options, action, expected) => {
    const { context, log } = page(options);
    await action(context);
    expect(log).toEqual(expected);
  });
});

describe("trash actions", () => {
  function trashPage(failing?: string) {
    const log: string[] = [];
    const command = (name: string) => async () => {
      log.push(name);
      if (failing === name) throw "Failed to empty trashed projects: disk I/O error";
      return "ok";
    };
    const context: TrashActionContext = {
      commands: {
        deleteProjectForever: command("deleteProjectForever"),
        deleteChatForever: command("deleteChatForever"),
        emptyTrash: command("emptyTrash"),
      },
      loadTrash: async () => log.push("loadTrash"),
      setTrashEmptying: (on) => log.push(`emptying=${on}`),
      setStatus: (text) => log.push(`status:${text}`),
      showError: (failure) => log.push(`showError:${failure}`),
    };
    return { context, log };
  }

  it("deletes a project for good and reloads the trash", async () => {
    const { context, log } = trashPage();
    await deleteTrashedProject(context, 3);
    expect(log).toEqual(["deleteProjectForever", "loadTrash", "status:Proyecto eliminado definitivamente."]);
  });

  it.each([
    [undefined, ["emptying=true", "emptyTrash", "loadTrash", "status:Papelera vaciada.", "emptying=false"]],
    ["emptyTrash", ["emptying=true", "emptyTrash", "showError:Failed to empty trashed projects: disk I/O error", "emptying=false"]],
  ])("empties the trash (failing %s)", async (failing, expected) => {
    const { context, log } = trashPage(failing);
    await clearTrash(context);
    expect(log).toEqual(expected);
  });
});
