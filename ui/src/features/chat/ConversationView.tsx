import { CircleCheck, Copy, LoaderCircle } from "lucide-react";
import { memo, useCallback, useEffect } from "react";
import logoUrl from "../../assets/logo_corvix.png";
import type { DisplayMessage } from "../../lib/types";
import { WelcomePanel } from "../../components/WelcomePanel";
import { useLayout } from "../layout";
import { useModelLibrary } from "../models";
import { useWorkspace } from "../workspace";
import { AnswerMarkdown } from "./AnswerMarkdown";
import { preloadMarkdownRenderer } from "./markdownLoader";
import { useStreamedText, type StreamingAnswer } from "./streamingAnswer";
import { useChatTurn } from "./useChatTurn";

const bubbleWidth = "max-w-[92%] sm:max-w-[88%] 2xl:max-w-[84%]";

interface MessageRowProps {
  message: DisplayMessage;
  copied: boolean;
  onCopy: (id: number | string, content: string) => void;
  streamingAnswer: StreamingAnswer;
  /** Called when the streamed text of this row grows. */
  onGrow: () => void;
}

/** One message; a row whose message and copy mark are unchanged is not drawn again. */
const MessageRow = memo(function MessageRow({ message, copied, onCopy, streamingAnswer, onGrow }: MessageRowProps) {
  const streamed = useStreamedText(streamingAnswer, message.id);
  useEffect(() => {
    if (streamed) onGrow();
  }, [streamed, onGrow]);
  if (message.role === "user") {
    return (
      <div className="flex justify-end" data-testid="message-user">
        <div
          className={`${bubbleWidth} rounded-[22px] bg-accent px-4 py-3 text-[14px] leading-6 break-words whitespace-pre-wrap text-white`}
        >
          {message.content}
        </div>
      </div>
    );
  }
  // A placeholder shows what has streamed; once it has a content of its own (a marker), that.
  const content = message.content || streamed;
  return (
    <div className="flex items-start gap-3" data-testid="message-assistant">
      <img src={logoUrl} alt="Corvix" className="mt-1 size-8 shrink-0 rounded-[10px]" />
      <div
        className={`${bubbleWidth} min-w-0 rounded-[22px] border border-card-line bg-card px-4 py-3 text-[14px] leading-7 text-ink shadow-card`}
      >
        {content ? (
          <AnswerMarkdown content={content} />
        ) : (
          <span className="flex items-center gap-2 text-secondary">
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
            Pensando...
          </span>
        )}
      </div>
      {content ? (
        <button
          type="button"
          title={copied ? "Respuesta copiada" : "Copiar respuesta"}
          aria-label={copied ? "Respuesta copiada" : "Copiar respuesta"}
          onClick={() => onCopy(message.id, content)}
          className="mt-2 flex size-8 shrink-0 items-center justify-center rounded-field-sm border border-control-line bg-well text-idle hover:bg-white hover:text-ink-deep"
        >
          {copied ? (
            <CircleCheck aria-hidden="true" className="size-[15px] text-success" />
          ) : (
            <Copy aria-hidden="true" className="size-[15px]" />
          )}
        </button>
      ) : null}
    </div>
  );
});

/** The open chat's messages, or the welcome panel while there are none, then the end marker. */
export function ConversationView() {
  const { messages } = useWorkspace();
  const { copiedMessageId, copyAnswer, messagesEndRef, streamingAnswer } = useChatTurn();
  // The end marker follows an answer as it streams, as it follows every change of the messages.
  const followAnswer = useCallback(() => messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" }), [messagesEndRef]);
  const { setOpenInfoDialog } = useLayout();
  const { openDownloadPage } = useModelLibrary();
  // The first screen is drawn without the Markdown renderer; it is fetched right after.
  useEffect(preloadMarkdownRenderer, []);
  if (messages.length === 0) {
    return (
      <>
        <WelcomePanel onOpenInfoDialog={setOpenInfoDialog} onDownload={() => void openDownloadPage()} />
        <div ref={messagesEndRef} />
      </>
    );
  }
  return (
    <div className="mx-auto flex w-full max-w-[860px] flex-col gap-5" data-testid="conversation">
      {messages.map((message, index) => (
        // Rows are keyed by position, so the answer that replaces its placeholder keeps the
        // Markdown already drawn while it streamed.
        <MessageRow
          key={index}
          message={message}
          copied={copiedMessageId !== null && copiedMessageId === message.id}
          onCopy={copyAnswer}
          streamingAnswer={streamingAnswer}
          onGrow={followAnswer}
        />
      ))}
      <div ref={messagesEndRef} data-testid="messages-end" />
    </div>
  );
}
