import { useEffect, useRef, useState } from "react";
import { concernContext } from "../../lib/concernContext";
import type { DisplayMessage } from "../../lib/types";

/** The chat turn: the composer's text, the turn in flight, its abort and the copy mark. */
export function useChatTurnState(messages: DisplayMessage[]) {
  const [composerText, setComposerText] = useState("");
  const [generating, setGenerating] = useState(false);
  const [copiedMessageId, setCopiedMessageId] = useState<number | string | null>(null);
  const turnAbortController = useRef<AbortController | null>(null);
  const messagesEndRef = useRef<HTMLDivElement | null>(null);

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
    turnAbortController,
    messagesEndRef,
  };
}

export type ChatTurnState = ReturnType<typeof useChatTurnState>;
export const [ChatTurnContext, useChatTurn] = concernContext<ChatTurnState>("useChatTurn");
