import { useCallback, useEffect, useRef, useState } from "react";
import { streamChatCompletion } from "../../lib/chatStream";
import { commandClient } from "../../lib/commandClient";
import { concernContext } from "../../lib/concernContext";
import { inferencePort } from "../../lib/constants";
import { buildTurnContent } from "../attachments";
import type { AttachmentsState } from "../attachments";
import type { EngineConcern } from "../engine";
import type { ModelLibraryState } from "../models";
import type { ProjectEditorState } from "../projectEditor";
import type { SettingsState } from "../settings";
import type { StatusState } from "../status";
import { toDisplayMessage, type WorkspaceState } from "../workspace";
import { PieceBuffer } from "./pieceBuffer";
import { StreamingAnswer } from "./streamingAnswer";
import { toPlainText } from "./plainText";
import {
  buildPromptMessages,
  historyLimit,
  historyWindow,
  nativeReasoningModel,
  requestText,
  turnMaxTokens,
} from "./prompt";

const copiedMarkMs = 1800;
export const stoppedText = "Generacion detenida.";
export const connectionFailureText = "[Error de conexion: el servidor local no respondio correctamente.]";
export const emptyAnswerText = "[Respuesta vacia]";

export interface ChatTurnDependencies {
  status: StatusState;
  settings: SettingsState;
  library: ModelLibraryState;
  engine: EngineConcern;
  attachments: AttachmentsState;
  workspace: WorkspaceState;
  projectEditor: ProjectEditorState;
}

function isAbort(failure: unknown): boolean {
  return failure instanceof Error ? failure.name === "AbortError" : (failure as { name?: unknown })?.name === "AbortError";
}

/** The status text after a turn that sent attachments; none when it sent none. */
export function attachmentStatusText(used: number, skippedNames: string[]): string | null {
  if (skippedNames.length > 0) {
    return `Se enviaron ${used} adjuntos. Aun falta extractor local para: ${skippedNames.join(", ")}.`;
  }
  if (used === 1) return "Adjunto enviado al modelo.";
  if (used > 1) return `${used} adjuntos enviados al modelo.`;
  return null;
}

/**
 * The chat turn: the composer's text, the turn in flight with its abort, the answer streaming into
 * the conversation, and the copy of an answer. One turn runs at a time; it keeps working on the
 * project and chat it started with, whatever is selected meanwhile.
 */
export function useChatTurnState(deps: ChatTurnDependencies) {
  const { status, settings, library, engine, attachments, workspace, projectEditor } = deps;
  const { setErrorMessage, setStatusMessage, showError } = status;
  const [composerText, setComposerText] = useState("");
  const [generating, setGenerating] = useState(false);
  const [copiedMessageId, setCopiedMessageId] = useState<number | string | null>(null);
  const turnAbortController = useRef<AbortController | null>(null);
  const messagesEndRef = useRef<HTMLDivElement | null>(null);
  // Set at once, so a second Enter before the next drawing cannot start a second turn.
  const turnRunning = useRef(false);
  const streamingAnswer = useRef<StreamingAnswer | null>(null);
  if (streamingAnswer.current === null) streamingAnswer.current = new StreamingAnswer();
  const copyCount = useRef(0);

  const { messages, setMessages } = workspace;

  /** Sends the composer's text and the pending attachments as one turn and stores both messages. */
  async function sendTurn(): Promise<void> {
    const typed = composerText.trim();
    const snapshot = attachments.attachments;
    if (turnRunning.current || generating || !engine.engineRunning || (typed === "" && snapshot.length === 0)) return;
    turnRunning.current = true;
    setErrorMessage(null);
    setStatusMessage(null);
    setGenerating(true);
    const base = messages;
    const draft = settings.draftSettings;
    const editorDraft = projectEditor.projectDraft;
    const model = library.selectedModel;
    const placeholderId = `assistant-${Date.now()}`;
    let placeholderShown = false;
    const setPlaceholder = (update: (content: string) => string) =>
      setMessages((list) =>
        list.map((message) => (message.id === placeholderId ? { ...message, content: update(message.content) } : message)),
      );
    // Streamed pieces go to the placeholder's bubble only; the placeholder in the messages keeps its
    // empty content until the turn ends with the stored answer or a marker.
    const answerView = streamingAnswer.current!;
    const pieces = new PieceBuffer((text) => answerView.append(text));
    try {
      let projectId = workspace.selectedProjectIdRef.current;
      if (projectId === null) {
        const project = await commandClient.createProject(`Proyecto ${workspace.projects.length + 1}`);
        projectEditor.setProjectDraft({ name: project.name, systemPrompt: project.systemPrompt, memory: project.memory });
        await workspace.loadProjects(project.id);
        projectId = project.id;
        setStatusMessage("Proyecto inicial creado automaticamente.");
      }
      let chatId = workspace.selectedChatIdRef.current;
      if (chatId === null) {
        const chat = await commandClient.createChat(projectId);
        chatId = chat.id;
        await workspace.openChat(chat.id);
        await workspace.loadChats(projectId, chat.id);
      }

      const content = await buildTurnContent(typed, snapshot, {
        contextSize: draft.contextSize,
        hasProjector: library.hasProjector,
      });
      setComposerText("");
      const stored = await commandClient.appendMessage(chatId, "user", content.storageContent || typed);

      const userMessage = toDisplayMessage(stored);
      const native = nativeReasoningModel(model);
      const window = historyWindow(base, userMessage, historyLimit(draft.responseMode, native));
      const maxTokens = turnMaxTokens(requestText(typed, content.promptContent), draft.responseMode, draft.maxTokens);
      answerView.start(placeholderId);
      setMessages([...base, userMessage, { id: placeholderId, role: "assistant", content: "" }]);
      placeholderShown = true;

      const controller = new AbortController();
      turnAbortController.current = controller;
      const answer = await streamChatCompletion({
        port: inferencePort,
        messages: buildPromptMessages(window, content.promptContent, {
          systemPrompt: editorDraft.systemPrompt,
          memory: editorDraft.memory,
          responseMode: draft.responseMode,
          nativeReasoning: native,
        }),
        temperature: draft.temperature,
        topP: draft.topP,
        maxTokens,
        signal: controller.signal,
        onUpdate: (piece) => pieces.push(piece),
      });
      pieces.flush();

      const answerText = answer.trim() || emptyAnswerText;
      const storedAnswer = await commandClient.appendMessage(chatId, "assistant", answerText);
      attachments.removeSentAttachments(snapshot);
      setMessages((list) => list.map((message) => (message.id === placeholderId ? toDisplayMessage(storedAnswer) : message)));
      placeholderShown = false;

      if (workspace.selectedProjectIdRef.current === projectId) await workspace.loadChats(projectId, chatId);
      const attachmentStatus = attachmentStatusText(
        content.usedAttachmentCount,
        content.skippedAttachments.map((skipped) => skipped.name),
      );
      if (attachmentStatus !== null) setStatusMessage(attachmentStatus);
    } catch (failure) {
      pieces.discard();
      if (isAbort(failure)) {
        console.error(failure);
        if (placeholderShown) setPlaceholder(() => stoppedText);
        setErrorMessage(null);
        setStatusMessage(stoppedText);
      } else {
        if (placeholderShown) setPlaceholder(() => connectionFailureText);
        showError(failure);
        setStatusMessage(null);
      }
    } finally {
      turnAbortController.current = null;
      turnRunning.current = false;
      setGenerating(false);
    }
  }

  /** Aborts the running turn's stream; before the stream request there is nothing to stop. */
  function stopTurn(): void {
    turnAbortController.current?.abort();
  }

  /** Puts an answer on the clipboard as plain text and marks it as copied for 1800 ms. */
  const copyAnswer = useCallback(
    async (id: number | string, content: string) => {
      const plain = toPlainText(content);
      try {
        await navigator.clipboard.writeText(plain || content);
      } catch (failure) {
        console.error(failure);
        setErrorMessage("No se pudo copiar la respuesta al portapapeles.");
        return;
      }
      const copy = ++copyCount.current;
      setCopiedMessageId(id);
      window.setTimeout(() => {
        if (copyCount.current === copy) setCopiedMessageId(null);
      }, copiedMarkMs);
    },
    [setErrorMessage],
  );

  // Every change of the messages, each streamed piece included, brings the end marker into view.
  useEffect(() => {
    messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages]);

  return {
    composerText,
    setComposerText,
    generating,
    copiedMessageId,
    copyAnswer,
    turnAbortController,
    messagesEndRef,
    streamingAnswer: streamingAnswer.current,
    sendTurn,
    stopTurn,
  };
}

export type ChatTurnState = ReturnType<typeof useChatTurnState>;
export const [ChatTurnContext, useChatTurn] = concernContext<ChatTurnState>("useChatTurn");
