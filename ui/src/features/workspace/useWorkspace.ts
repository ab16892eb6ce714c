import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandClient } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import type { Chat, DisplayMessage, Message, Project } from "../../lib/types";
import { noteLoadEnded } from "../../lib/startupMarks";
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

/** The stored messages shown for one chat (none: a new chat, or nothing open), from the load numbered `load`. */
interface ShownMessages {
  chatId: number | null;
  list: DisplayMessage[];
  load: number;
}

/**
 * The messages a chat turn has added to its own chat: the stored user message and its answer (the
 * placeholder while it streams, then the stored answer or a marker). `endedAfterLoad` is the
 * number of the last load begun before the turn ended; none while it runs.
 */
interface TurnMessages {
  chatId: number;
  list: DisplayMessage[];
  endedAfterLoad: number | null;
}

/**
 * The conversation as shown: the chat's stored messages, followed by those of the chat turn in that
 * chat that the list lacks. A load begun after the turn ended has everything the turn stored, so
 * the turn's markers (which are never stored) go with that load.
 */
function withTurnMessages(shown: ShownMessages, turn: TurnMessages | null): DisplayMessage[] {
  if (turn === null || shown.chatId !== turn.chatId) return shown.list;
  if (turn.endedAfterLoad !== null && shown.load > turn.endedAfterLoad) return shown.list;
  const listed = new Set(shown.list.map((message) => message.id));
  const missing = turn.list.filter((message) => !listed.has(message.id));
  return missing.length === 0 ? shown.list : [...shown.list, ...missing];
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
 * The conversation (`messages`) always belongs to one chat: it is that chat's stored list with the
 * running chat turn's messages added when the turn is in that chat. The turn writes only its own
 * messages, so whatever the user opens meanwhile shows its own chat, and coming back to the turn's
 * chat shows the answer it is streaming.
 *
 * `onChatChanged` runs whenever the open chat changes (the pending attachments are cleared then).
 */
export function useWorkspaceState(status: StatusState, onChatChanged: () => void) {
  const { showError } = status;
  const [projects, setProjectsState] = useState<Project[]>([]);
  const [selectedProjectId, setSelectedProjectIdState] = useState<number | null>(null);
  const [chats, setChatsState] = useState<Chat[]>([]);
  const [selectedChatId, setSelectedChatIdState] = useState<number | null>(null);
  const [conversation, setConversation] = useState<{ shown: ShownMessages; turn: TurnMessages | null }>({
    shown: { chatId: null, list: [], load: 0 },
    turn: null,
  });
  // Numbers the message loads as they begin.
  const messageLoads = useRef(0);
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
  /** Replaces the open chat's shown list (the conversation is cleared, or a new chat begins). */
  const setMessages = useCallback(
    (list: DisplayMessage[]) => {
      tickets.take("messages");
      const shown = { chatId: selectedChatIdRef.current, list, load: messageLoads.current };
      setConversation((current) => ({ ...current, shown }));
    },
    [tickets],
  );

  /**
   * A chat turn begins to show its messages in its chat. The messages of an earlier turn that the
   * conversation shows (a marker among them) stay in it until that chat is loaded again.
   */
  const showTurnMessages = useCallback((chatId: number, list: DisplayMessage[]) => {
    setConversation(({ shown, turn }) => ({
      shown: { ...shown, list: withTurnMessages(shown, turn) },
      turn: { chatId, list, endedAfterLoad: null },
    }));
  }, []);

  /** Changes the running turn's messages (the placeholder becomes the stored answer or a marker). */
  const updateTurnMessages = useCallback((update: (list: DisplayMessage[]) => DisplayMessage[]) => {
    setConversation((current) =>
      current.turn ? { ...current, turn: { ...current.turn, list: update(current.turn.list) } } : current,
    );
  }, []);

  /** The turn has ended: loads begun from now on show only what is stored. */
  const endTurnMessages = useCallback(() => {
    const endedAfterLoad = messageLoads.current;
    setConversation((current) =>
      current.turn && current.turn.endedAfterLoad === null
        ? { ...current, turn: { ...current.turn, endedAfterLoad } }
        : current,
    );
  }, []);

  const messages = useMemo(() => withTurnMessages(conversation.shown, conversation.turn), [conversation]);
  /** The chat whose messages the conversation holds; it differs from the open chat while its load runs. */
  const messagesChatId = conversation.shown.chatId;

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

  // The newest record the page has seen of each project, kept when the project leaves the list
  // (trashed), for an operation that must store it again with its current values.
  const knownProjects = useRef(new Map<number, Project>());
  const applyProjects = useCallback(
    (list: Project[], ticket: number) => {
      const applied = withStoredProjects(list, ticket);
      for (const entry of applied) knownProjects.current.set(entry.id, entry);
      setProjectsState(applied);
    },
    [withStoredProjects],
  );
  /** The newest record of a project the page has seen, listed or not; null when never seen. */
  const knownProject = useCallback((id: number): Project | null => knownProjects.current.get(id) ?? null, []);

  /**
   * Puts a record that a command just answered into the list in place. Loads already running
   * still apply their lists (with this record kept); loads begun later bring it from the store.
   */
  const replaceProject = useCallback(
    (record: Project) => {
      storedProjects.current.set(record.id, { record, after: tickets.current("projects") });
      knownProjects.current.set(record.id, record);
      setProjectsState((list) => list.map((entry) => (entry.id === record.id ? record : entry)));
    },
    [tickets],
  );

  /** Reloads the projects; `pending` is a list_projects call the caller has already started. */
  const refreshProjects = useCallback(async (pending?: Promise<Project[]>): Promise<Project[]> => {
    const ticket = tickets.take("projects");
    const list = await (pending ?? commandClient.listProjects());
    if (tickets.isNewest("projects", ticket)) applyProjects(list, ticket);
    return list;
  }, [tickets, applyProjects]);

  const loadProjects = useCallback(
    async (preferredId?: number | null): Promise<Project[]> => {
      const ticket = tickets.take("projects");
      const selectionTicket = tickets.take("projectSelection");
      const list = await commandClient.listProjects();
      if (tickets.isNewest("projects", ticket)) applyProjects(list, ticket);
      if (tickets.isNewest("projectSelection", selectionTicket)) {
        setSelectedProjectId(chooseSelectedId(list, preferredId, selectedProjectIdRef.current));
      }
      return list;
    },
    [tickets, setSelectedProjectId, applyProjects],
  );

  const loadChats = useCallback(
    async (projectId: number, preferredChatId?: number | null): Promise<Chat[]> => {
      const ticket = tickets.take("chats");
      const selectionTicket = tickets.take("chatSelection");
      try {
        const list = await commandClient.listChats(projectId);
        // The chats of a project that is no longer open never replace the open project's list.
        if (selectedProjectIdRef.current !== projectId) return list;
        if (tickets.isNewest("chats", ticket)) setChatsState(list);
        if (tickets.isNewest("chatSelection", selectionTicket)) {
          setSelectedChatId(chooseSelectedId(list, preferredChatId, selectedChatIdRef.current));
          if (list.length === 0) setMessages([]);
        }
        return list;
      } finally {
        noteLoadEnded("chats");
      }
    },
    [tickets, setSelectedChatId, setMessages],
  );

  const loadMessages = useCallback(
    async (chatId: number): Promise<void> => {
      const ticket = tickets.take("messages");
      const load = ++messageLoads.current;
      try {
        const list = await commandClient.getChatMessages(chatId);
        if (tickets.isNewest("messages", ticket) && selectedChatIdRef.current === chatId) {
          const shown = { chatId, list: list.map(toDisplayMessage), load };
          setConversation((current) => ({ ...current, shown }));
        }
      } finally {
        noteLoadEnded("messages");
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

  return useConcernValue({
    projects,
    setProjects,
    replaceProject,
    knownProject,
    selectedProjectId,
    setSelectedProjectId,
    selectedProject,
    chats,
    setChats,
    selectedChatId,
    setSelectedChatId,
    messages,
    messagesChatId,
    setMessages,
    showTurnMessages,
    updateTurnMessages,
    endTurnMessages,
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
  });
}

export type WorkspaceState = ReturnType<typeof useWorkspaceState>;
export const [WorkspaceContext, useWorkspace] = concernContext<WorkspaceState>("useWorkspace");
