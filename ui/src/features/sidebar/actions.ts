import type { commandClient } from "../../lib/commandClient";
import type { Chat, DisplayMessage, Project } from "../../lib/types";
import { runAction } from "../../lib/runAction";
import { newProjectName } from "./menus";

/** What the sidebar's actions read and call on the page; getters read the value of the moment. */
export interface SidebarActionContext {
  commands: Pick<
    typeof commandClient,
    "createProject" | "updateProject" | "trashProject" | "renameChat" | "moveChatToProject" | "trashChat"
  >;
  projects: () => readonly Project[];
  selectedProjectId: () => number | null;
  selectedChatId: () => number | null;
  setSelectedProjectId: (id: number | null) => void;
  setSelectedChatId: (id: number | null) => void;
  setMessages: (messages: DisplayMessage[]) => void;
  setComposerText: (text: string) => void;
  loadProjects: (preferredId?: number | null) => Promise<unknown>;
  loadChats: (projectId: number, preferredChatId?: number | null) => Promise<unknown>;
  loadTrash: () => Promise<unknown>;
  setStatus: (text: string | null) => void;
  setError: (text: string | null) => void;
  showError: (failure: unknown) => void;
  /** Closes the open actions menu. */
  closeActionMenu: () => void;
  /** Closes the open target-project list. */
  closeMoveMenu: () => void;
  /** The newest record of a project the page has seen, listed or not. */
  knownProject: (id: number) => Project | null;
  /**
   * Holds the project editor's delayed save; the returned function ends the hold, told whether
   * the list was reloaded after the write.
   */
  holdProjectSave: () => (reloaded?: boolean) => void;
  /** Stores the editor's waiting edit at once and waits for every save of the editor to end. */
  flushProjectSave: () => Promise<void>;
  /** Asks for a new name in a modal prompt; null when cancelled. */
  promptName: (label: string, value: string) => Promise<string | null>;
}

/** A prompt's answer that leads to no rename: cancelled, empty, or the current name once trimmed. */
function unchangedName(answer: string | null, current: string): boolean {
  return answer === null || answer === "" || answer.trim() === current;
}

/** The open chat goes away: the conversation shows nothing until the chat list is reloaded. */
function leaveChat(context: SidebarActionContext, chatId: number) {
  if (context.selectedChatId() === chatId) {
    context.setSelectedChatId(null);
    context.setMessages([]);
  }
}

/** Every menu action ends by closing the open menu and its target-project list. */
function closeMenus(context: SidebarActionContext) {
  context.closeActionMenu();
  context.closeMoveMenu();
}

export async function createNewProject(context: SidebarActionContext): Promise<void> {
  await runAction(context.showError, async () => {
    const project = await context.commands.createProject(newProjectName(context.projects().length));
    await context.loadProjects(project.id);
    context.setStatus("Proyecto creado.");
  });
}

/** A new chat is only a clear conversation; the first turn stores it. */
export function startNewChat(context: SidebarActionContext): void {
  if (context.selectedProjectId() === null) return;
  context.setSelectedChatId(null);
  context.setMessages([]);
  context.setComposerText("");
  context.setError(null);
  context.setStatus("Chat nuevo listo. Se guardara cuando envies el primer mensaje.");
}

export async function askRenameProject(context: SidebarActionContext, project: Project): Promise<void> {
  let release: ((reloaded?: boolean) => void) | null = null;
  let reloaded = false;
  await runAction(
    context.showError,
    async () => {
      const answer = await context.promptName("Nuevo nombre del proyecto", project.name);
      if (unchangedName(answer, project.name)) return;
      // The rename is the user's later action: an edit still waiting for the editor's save is
      // stored before it, and a save that becomes due meanwhile waits until the new name is stored
      // and listed, so neither can write an older name back. The rename carries the project's
      // stored prompt and memory, those edits included.
      await context.flushProjectSave();
      release = context.holdProjectSave();
      const stored = context.knownProject(project.id) ?? project;
      await context.commands.updateProject({
        id: project.id,
        name: answer!.trim(),
        systemPrompt: stored.systemPrompt,
        memory: stored.memory,
      });
      await context.loadProjects(project.id);
      reloaded = true;
      context.setStatus("Proyecto renombrado.");
    },
    () => {
      release?.(reloaded);
      context.closeActionMenu();
    },
  );
}

export async function sendProjectToTrash(context: SidebarActionContext, projectId: number): Promise<void> {
  await runAction(
    context.showError,
    async () => {
      await context.commands.trashProject(projectId);
      if (context.selectedProjectId() === projectId) {
        context.setSelectedProjectId(null);
        context.setSelectedChatId(null);
        context.setMessages([]);
      }
      await context.loadProjects();
      await context.loadTrash();
      context.setStatus("Proyecto movido a la papelera.");
    },
    () => closeMenus(context),
  );
}

export async function askRenameChat(context: SidebarActionContext, chat: Chat): Promise<void> {
  await runAction(
    context.showError,
    async () => {
      const answer = await context.promptName("Nuevo nombre del chat", chat.title);
      if (unchangedName(answer, chat.title)) return;
      await context.commands.renameChat(chat.id, answer!.trim());
      const projectId = context.selectedProjectId();
      if (projectId !== null) await context.loadChats(projectId, chat.id);
      context.setStatus("Chat renombrado.");
    },
    () => closeMenus(context),
  );
}

export async function moveChat(context: SidebarActionContext, chat: Chat, targetProjectId: number): Promise<void> {
  await runAction(
    context.showError,
    async () => {
      await context.commands.moveChatToProject(chat.id, targetProjectId);
      leaveChat(context, chat.id);
      const projectId = context.selectedProjectId();
      if (projectId !== null) await context.loadChats(projectId);
      await context.loadProjects();
      context.setStatus("Chat movido a otro proyecto.");
    },
    () => closeMenus(context),
  );
}

export async function sendChatToTrash(context: SidebarActionContext, chatId: number): Promise<void> {
  await runAction(
    context.showError,
    async () => {
      await context.commands.trashChat(chatId);
      leaveChat(context, chatId);
      const projectId = context.selectedProjectId();
      if (projectId !== null) await context.loadChats(projectId);
      await context.loadTrash();
      context.setStatus("Chat movido a la papelera.");
    },
    () => closeMenus(context),
  );
}
