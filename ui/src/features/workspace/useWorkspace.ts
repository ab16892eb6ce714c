import { useCallback, useEffect, useRef, useState } from "react";
import { commandClient } from "../../lib/commandClient";
import { concernContext } from "../../lib/concernContext";
import type { Chat, DisplayMessage, Message, Project } from "../../lib/types";
import { useLoadTicket } from "../../lib/useLoadTicket";
import type { StatusState } from "../status";
import { chooseSelectedId, filterChats, filterProjects } from "./selection";

type Updater<T> = T | ((previous: T) => T);

export function toDisplayMessage(message: Message): DisplayMessage {
  return {
    id: message.id,
    role: message.role === "assistant" ? "assistant" : "user",
    content: message.content,
    createdAt: message.createdAt,
  };
}

/**
 * Projects, the open project's chats, the open chat's messages, the selection and the search.
 *
 * Loads are never cancelled and may finish in any order. The lists and the selection are kept apart:
 * a list is replaced only by the newest load of that list (or by a later direct write), and a load
 * applies its choice of selection only while no selection has been made since the load began. So a
 * load that finishes late never undoes a later selection, and `loadProjects(newId)` still selects
 * the new project when a later refresh replaced its list first.
 *
 * `onChatChanged` runs whenever the open chat changes (the pending attachments are cleared then).
 */
export function useWorkspaceState(status: StatusState, onChatChanged: () => void) {
  const { showError } = status;
  const [projects, setProjectsState] = useState<Project[]>([]);
  const [selectedProjectId, setSelectedProjectIdState] = useState<number | null>(null);
  const [chats, setChatsState] = useState<Chat[]>([]);
  const [selectedChatId, setSelectedChatIdState] = useState<number | null>(null);
  const [messages, setMessagesState] = useState<DisplayMessage[]>([]);
  const [searchText, setSearchText] = useState("");
  const tickets = useLoadTicket<"projects" | "chats" | "messages" | "projectSelection" | "chatSelection">();

  // The selection as of the last call of its setter, read by loads finishing later.
  const selectedProjectIdRef = useRef<number | null>(null);
  const selectedChatIdRef = useRef<number | null>(null);
  const onChatChangedRef = useRef(onChatChanged);
  onChatChangedRef.current = onChatChanged;

  const setSelectedProjectId = useCallback(
    (id: number | null) => {
      tickets.take("projectSelection");
      selectedProjectIdRef.current = id;
      setSelectedProjectIdState(id);
    },
    [tickets],
  );
  const setSelectedChatId = useCallback(
    (id: number | null) => {
      tickets.take("chatSelection");
      selectedChatIdRef.current = id;
      setSelectedChatIdState(id);
    },
    [tickets],
  );
  const setProjects = useCallback(
    (update: Updater<Project[]>) => {
      tickets.take("projects");
      setProjectsState(update);
    },
    [tickets],
  );
  const setChats = useCallback(
    (update: Updater<Chat[]>) => {
      tickets.take("chats");
      setChatsState(update);
    },
    [tickets],
  );
  const setMessages = useCallback(
    (update: Updater<DisplayMessage[]>) => {
      tickets.take("messages");
      setMessagesState(update);
    },
    [tickets],
  );

  const selectedProject = projects.find((project) => project.id === selectedProjectId) ?? null;
  const filteredProjects = filterProjects(projects, searchText);
  const filteredChats = filterChats(chats, searchText);

  // Records the page stored itself while project loads were running, with the newest project
  // ticket at that moment: a load that began before the record was stored may bring the older
  // copy, and the stored record wins over it.
  const storedProjects = useRef(new Map<number, { record: Project; after: number }>());
  const withStoredProjects = useCallback(
    (list: Project[], ticket: number) =>
      list.map((entry) => {
        const stored = storedProjects.current.get(entry.id);
        return stored && ticket <= stored.after ? stored.record : entry;
      }),
    [],
  );

  /**
   * Puts a record that a command just answered into the list in place. Loads already running
   * still apply their lists (with this record kept); loads begun later bring it from the store.
   */
  const replaceProject = useCallback(
    (record: Project) => {
      storedProjects.current.set(record.id, { record, after: tickets.current("projects") });
      setProjectsState((list) => list.map((entry) => (entry.id === record.id ? record : entry)));
    },
    [tickets],
  );

  const refreshProjects = useCallback(async (): Promise<Project[]> => {
    const ticket = tickets.take("projects");
    const list = await commandClient.listProjects();
    if (tickets.isNewest("projects", ticket)) setProjectsState(withStoredProjects(list, ticket));
    return list;
  }, [tickets, withStoredProjects]);

  const loadProjects = useCallback(
    async (preferredId?: number | null): Promise<Project[]> => {
      const ticket = tickets.take("projects");
      const selectionTicket = tickets.take("projectSelection");
      const list = await commandClient.listProjects();
      if (tickets.isNewest("projects", ticket)) setProjectsState(withStoredProjects(list, ticket));
      if (tickets.isNewest("projectSelection", selectionTicket)) {
        setSelectedProjectId(chooseSelectedId(list, preferredId, selectedProjectIdRef.current));
      }
      return list;
    },
    [tickets, setSelectedProjectId, withStoredProjects],
  );

  const loadChats = useCallback(
    async (projectId: number, preferredChatId?: number | null): Promise<Chat[]> => {
      const ticket = tickets.take("chats");
      const selectionTicket = tickets.take("chatSelection");
      const list = await commandClient.listChats(projectId);
      // The chats of a project that is no longer open never replace the open project's list.
      if (selectedProjectIdRef.current !== projectId) return list;
      if (tickets.isNewest("chats", ticket)) setChatsState(list);
      if (tickets.isNewest("chatSelection", selectionTicket)) {
        if (list.length === 0) setMessages([]);
        setSelectedChatId(chooseSelectedId(list, preferredChatId, selectedChatIdRef.current));
      }
      return list;
    },
    [tickets, setSelectedChatId, setMessages],
  );

  const loadMessages = useCallback(
    async (chatId: number): Promise<void> => {
      const ticket = tickets.take("messages");
      const list = await commandClient.getChatMessages(chatId);
      if (tickets.isNewest("messages", ticket) && selectedChatIdRef.current === chatId) {
        setMessagesState(list.map(toDisplayMessage));
      }
    },
    [tickets],
  );

  // A chat opened by `openChat` has had its reaction run already; the effect below skips it once.
  const chatOpenedDirectly = useRef<number | null>(null);

  /**
   * Opens a chat and runs what its selection sets off (pending attachments cleared, its messages
   * loaded) at once, so the caller can wait until the chat's messages are in.
   */
  const openChat = useCallback(
    async (chatId: number): Promise<void> => {
      setSelectedChatId(chatId);
      chatOpenedDirectly.current = chatId;
      onChatChangedRef.current();
      await loadMessages(chatId);
    },
    [setSelectedChatId, loadMessages],
  );

  // The open project changed: its chats are loaded (no preferred chat).
  useEffect(() => {
    if (selectedProjectId === null) {
      setChats([]);
      setSelectedChatId(null);
      return;
    }
    loadChats(selectedProjectId).catch(showError);
  }, [selectedProjectId, setChats, setSelectedChatId, loadChats, showError]);

  // The open chat changed: pending attachments go, and its messages are loaded.
  useEffect(() => {
    const openedDirectly = chatOpenedDirectly.current !== null && chatOpenedDirectly.current === selectedChatId;
    chatOpenedDirectly.current = null;
    if (openedDirectly) return;
    onChatChangedRef.current();
    if (selectedChatId === null) {
      setMessages([]);
      return;
    }
    loadMessages(selectedChatId).catch(showError);
  }, [selectedChatId, setMessages, loadMessages, showError]);

  return {
    projects,
    setProjects,
    replaceProject,
    selectedProjectId,
    setSelectedProjectId,
    selectedProject,
    chats,
    setChats,
    selectedChatId,
    setSelectedChatId,
    messages,
    setMessages,
    searchText,
    setSearchText,
    filteredProjects,
    filteredChats,
    refreshProjects,
    loadProjects,
    loadChats,
    loadMessages,
    openChat,
    selectedProjectIdRef,
    selectedChatIdRef,
  };
}

export type WorkspaceState = ReturnType<typeof useWorkspaceState>;
export const [WorkspaceContext, useWorkspace] = concernContext<WorkspaceState>("useWorkspace");
