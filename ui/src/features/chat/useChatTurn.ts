import { useCallback, useEffect, useRef, useState } from "react";
import { concernContext } from "../../lib/concernContext";
import type { DisplayMessage } from "../../lib/types";
import type { StatusState } from "../status/useStatus";
import { toPlainText } from "./plainText";

const copiedMarkMs = 1800;

/** The chat turn: the composer's text, the turn in flight, its abort and the copy mark. */
export function useChatTurnState(status: StatusState, messages: DisplayMessage[]) {
  const { setErrorMessage } = status;
  const [composerText, setComposerText] = useState("");
  const [generating, setGenerating] = useState(false);
  const [copiedMessageId, setCopiedMessageId] = useState<number | string | null>(null);
  const turnAbortController = useRef<AbortController | null>(null);
  const messagesEndRef = useRef<HTMLDivElement | null>(null);

  const copyCount = useRef(0);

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
    setGenerating,
    copiedMessageId,
    setCopiedMessageId,
    copyAnswer,
    turnAbortController,
    messagesEndRef,
  };
}

export type ChatTurnState = ReturnType<typeof useChatTurnState>;
export const [ChatTurnContext, useChatTurn] = concernContext<ChatTurnState>("useChatTurn");
