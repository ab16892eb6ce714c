import { useCallback, useEffect, useRef, useState } from "react";
import { StreamCutError, streamChatCompletion } from "../../lib/chatStream";
import { commandClient } from "../../lib/commandClient";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { buildTurnContent } from "../attachments";
import type { AttachmentsState } from "../attachments";
import type { EngineConcern } from "../engine";
import type { ModelLibraryState } from "../models";
import type { ProjectEditorState } from "../projectEditor";
import type { SettingsState } from "../settings";
import type { StatusState } from "../status";
import type { DisplayMessage } from "../../lib/types";
import { toDisplayMessage, type WorkspaceState } from "../workspace";
import { PieceBuffer } from "./pieceBuffer";
import { StreamingAnswer } from "./streamingAnswer";
import { toPlainText } from "./plainText";
import {
  buildPromptMessages,
  historyLimit,
  historyWindow,
  nativeReasoningModel,
  promptContentText,
  requestText,
  systemMessageText,
  turnMaxTokens,
  unansweredQuestion,
} from "./prompt";
import { fitWindowToServer } from "./contextWindow";
import { ComposerText } from "./composerText";
import { interruptedAnswer, interruptedErrorText, turnFailureView, unsavedAnswer } from "./turnFailure";

const copiedMarkMs = 1800;
export const stoppedText = "Generacion detenida.";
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
  const { setErrorMessage, setStatusMessage } = status;
  const [composerText] = useState(() => new ComposerText());
  const setComposerText = composerText.set;
  const [generating, setGenerating] = useState(false);
  const [copiedMessageId, setCopiedMessageId] = useState<number | string | null>(null);
  const turnAbortController = useRef<AbortController | null>(null);
  const messagesEndRef = useRef<HTMLDivElement | null>(null);
  // Set at once, so a second Enter before the next drawing cannot start a second turn.
  const turnRunning = useRef(false);
  const streamingAnswer = useRef<StreamingAnswer | null>(null);
  if (streamingAnswer.current === null) streamingAnswer.current = new StreamingAnswer();
  const copyCount = useRef(0);

  const { messages } = workspace;

  /**
   * Sends the composer's text and the pending attachments as one turn and stores both messages.
   * The turn works on the project and chat it started with and writes only that chat's
   * conversation: whatever the user opens meanwhile keeps showing its own messages, and the turn's
   * chat shows the streaming answer whenever it is open.
   */
  async function sendTurn(): Promise<void> {
    const typedText = composerText.get();
    const typed = typedText.trim();
    const snapshot = attachments.attachments;
    // The server's port and key as its start answered them; none once it has stopped or ended.
    const link = engine.inferenceLink;
    if (turnRunning.current || generating || !engine.engineRunning || !link || (typed === "" && snapshot.length === 0))
      return;
    turnRunning.current = true;
    setErrorMessage(null);
    setStatusMessage(null);
    setGenerating(true);
    const draft = settings.draftSettings;
    const editorDraft = projectEditor.projectDraft;
    const model = library.selectedModel;
    const placeholderId = `assistant-${Date.now()}`;
    let placeholderShown = false;
    let interrupted = false;
    // The stream gave an answer (whole or cut): the turn is answered, whatever fails after.
    let answered = false;
    const setPlaceholder = (content: string, failed = false) =>
      workspace.updateTurnMessages((list) =>
        list.map((message) =>
          message.id === placeholderId ? { ...message, content, ...(failed ? { failed } : {}) } : message,
        ),
      );
    // Streamed pieces go to the placeholder's bubble only; the placeholder in the messages keeps its
    // empty content until the turn ends with the stored answer or a marker.
    const answerView = streamingAnswer.current!;
    const pieces = new PieceBuffer((text) => answerView.append(text));
    let chatId = workspace.selectedChatIdRef.current;
    // The turn's history starts from the open chat's conversation; while that chat's messages are
    // still loading the conversation shows another chat, so the turn reads them from the store.
    const shownBase = chatId === null ? [] : workspace.messagesChatId === chatId ? messages : null;
    try {
      const base = shownBase ?? (await commandClient.getChatMessages(chatId!)).map(toDisplayMessage);
      let projectId = workspace.selectedProjectIdRef.current;
      if (projectId === null) {
        const project = await commandClient.createProject(`Proyecto ${workspace.projects.length + 1}`);
        projectId = project.id;
        if (workspace.selectedProjectIdRef.current === null) {
          projectEditor.setProjectDraft({ name: project.name, systemPrompt: project.systemPrompt, memory: project.memory });
          await workspace.loadProjects(project.id);
        } else {
          // The user opened a project meanwhile: it stays open, and the new one is listed.
          await workspace.refreshProjects();
        }
        setStatusMessage("Proyecto inicial creado automaticamente.");
      }
      if (chatId === null) {
        const chat = await commandClient.createChat(projectId);
        chatId = chat.id;
        // The new chat opens unless the user has opened another project or chat meanwhile.
        const stillHere = () => workspace.selectedProjectIdRef.current === projectId;
        if (stillHere() && workspace.selectedChatIdRef.current === null) {
          await workspace.openChat(chat.id);
          if (stillHere()) {
            await workspace.loadChats(projectId, workspace.selectedChatIdRef.current === chat.id ? chat.id : null);
          }
        } else if (stillHere()) {
          await workspace.loadChats(projectId);
        }
      }

      const content = await buildTurnContent(typed, snapshot, {
        contextSize: draft.contextSize,
        hasProjector: library.hasProjector,
        onUnreadable: attachments.dropUnreadable,
      });
      // Text typed while the turn was being prepared is the user's next message: it stays.
      setComposerText((current) => (current === typedText ? "" : current));
      // The same question sent again after a turn that got no answer is not stored twice: this
      // turn answers the stored one, and its history is what came before it (the failed try's
      // marker is left out).
      const storageText = content.storageContent || typed;
      const unanswered = unansweredQuestion(base, storageText);
      const userMessage = unanswered ?? toDisplayMessage(await commandClient.appendMessage(chatId, "user", storageText));
      const history = unanswered ? base.slice(0, base.indexOf(unanswered)) : base;

      const native = nativeReasoningModel(model);
      const maxTokens = turnMaxTokens(requestText(typed, content.promptContent), draft.responseMode, draft.maxTokens);
      answerView.start(placeholderId);
      workspace.showTurnMessages(chatId, [userMessage, { id: placeholderId, role: "assistant", content: "" }]);
      placeholderShown = true;

      const controller = new AbortController();
      turnAbortController.current = controller;
      const promptContext = {
        systemPrompt: editorDraft.systemPrompt,
        memory: editorDraft.memory,
        responseMode: draft.responseMode,
        nativeReasoning: native,
      };
      const promptText = promptContentText(content.promptContent);
      const window = await fitWindowToServer({
        server: link,
        window: historyWindow(history, userMessage, historyLimit(draft.responseMode, native)),
        promptMessages: (entries) => buildPromptMessages(entries, promptText, promptContext),
        systemText: systemMessageText(promptContext),
        typedText: typed,
        promptText,
        maxTokens,
        signal: controller.signal,
      });
      let answerText: string;
      try {
        const answer = await streamChatCompletion({
          port: link.port,
          apiKey: link.apiKey,
          messages: buildPromptMessages(window, content.promptContent, promptContext),
          temperature: draft.temperature,
          topP: draft.topP,
          maxTokens,
          signal: controller.signal,
          onUpdate: (piece) => pieces.push(piece),
        });
        answerText = answer.trim() || emptyAnswerText;
      } catch (failure) {
        // An answer the server stopped sending (it died, or the engine was stopped or switched)
        // is kept with a mark, so that neither the view nor a later turn takes it as complete.
        if (!(failure instanceof StreamCutError) || failure.partial.trim() === "") throw failure;
        console.error(failure);
        answerText = interruptedAnswer(failure.partial);
        interrupted = true;
      }
      pieces.flush();
      answered = true;

      let storedAnswer: DisplayMessage;
      try {
        storedAnswer = toDisplayMessage(await commandClient.appendMessage(chatId, "assistant", answerText));
      } catch (failure) {
        // The answer came but could not be stored (a full disk): it stays on screen, saying so.
        console.error(failure);
        const unsaved = unsavedAnswer(answerText, failure);
        setPlaceholder(unsaved.marker);
        placeholderShown = false;
        setErrorMessage(unsaved.error);
        setStatusMessage(null);
        return;
      }
      attachments.removeSentAttachments(snapshot);
      workspace.updateTurnMessages((list) => list.map((message) => (message.id === placeholderId ? storedAnswer : message)));
      placeholderShown = false;

      if (workspace.selectedProjectIdRef.current === projectId) await workspace.loadChats(projectId, chatId);
      const attachmentStatus = attachmentStatusText(
        content.usedAttachmentCount,
        content.skippedAttachments.map((skipped) => skipped.name),
      );
      if (attachmentStatus !== null) setStatusMessage(attachmentStatus);
      if (interrupted) setErrorMessage(interruptedErrorText);
    } catch (failure) {
      pieces.discard();
      if (isAbort(failure)) {
        console.error(failure);
        if (placeholderShown) setPlaceholder(stoppedText);
        setErrorMessage(null);
        setStatusMessage(stoppedText);
      } else {
        console.error(failure);
        const view = turnFailureView(failure);
        if (placeholderShown) setPlaceholder(view.marker, true);
        setErrorMessage(view.error);
        setStatusMessage(null);
        // The turn got no answer: what the user wrote goes back to the composer, unless they have
        // typed something else meanwhile, so that it can be shortened or sent again.
        if (!answered) setComposerText((current) => (current === "" ? typedText : current));
      }
    } finally {
      workspace.endTurnMessages();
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

  return useConcernValue({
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
  });
}

export type ChatTurnState = ReturnType<typeof useChatTurnState>;
export const [ChatTurnContext, useChatTurn] = concernContext<ChatTurnState>("useChatTurn");
