import { SendHorizontal, Square } from "lucide-react";
import { memo, type KeyboardEvent } from "react";
import {
  AttachButton as AttachButtonView,
  PendingAttachments as PendingAttachmentsView,
  useAttachments,
} from "../attachments";
import { useEngine } from "../engine";
import { useModelLibrary } from "../models";
import { ResponseModeSwitch as ResponseModeSwitchView } from "../settings";
import { useComposerText } from "./composerText";
import { useChatTurn } from "./useChatTurn";

// The composer's parts that do not read the typed text: a keystroke does not draw them again.
const AttachButton = memo(AttachButtonView);
const PendingAttachments = memo(PendingAttachmentsView);
const ResponseModeSwitch = memo(ResponseModeSwitchView);

/** The composer: attachments, the text area, the mode switch and "Enviar" / "Detener". */
export function Composer() {
  const chatTurn = useChatTurn();
  const { setComposerText, generating, sendTurn, stopTurn } = chatTurn;
  const composerText = useComposerText(chatTurn.composerText);
  const { engineRunning } = useEngine();
  const { hasProjector } = useModelLibrary();
  const { attachments } = useAttachments();
  const sendDisabled = !engineRunning || (composerText.trim() === "" && attachments.length === 0);

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (engineRunning) void sendTurn();
  }

  return (
    <div className="mx-auto flex w-full max-w-[860px] flex-col gap-3 rounded-card border border-card-line bg-card p-3 shadow-card">
      <PendingAttachments />
      <div className="flex items-start gap-2">
        <AttachButton />
        <textarea
          rows={4}
          value={composerText}
          onChange={(event) => setComposerText(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Escribe tu mensaje para este proyecto..."
          aria-label="Mensaje"
          className="min-h-[110px] flex-1 resize-none bg-transparent text-[14px] leading-6 text-ink outline-none placeholder:text-caption"
        />
      </div>
      <div className="flex items-center gap-2 border-t border-line pt-3">
        {hasProjector ? (
          <span className="rounded-full bg-accent-tint px-2.5 py-1 text-[11px] font-semibold text-accent">Visión</span>
        ) : null}
        <ResponseModeSwitch />
        <span className="flex-1" />
        {generating ? (
          <button
            type="button"
            title="Detener generacion"
            onClick={stopTurn}
            className="inline-flex items-center gap-1.5 rounded-field-sm bg-danger-soft px-4 py-2 text-[13px] font-semibold text-danger hover:bg-danger-hover"
          >
            <Square aria-hidden="true" className="size-3.5" fill="currentColor" />
            Detener
          </button>
        ) : (
          <button
            type="button"
            disabled={sendDisabled}
            onClick={() => void sendTurn()}
            className="inline-flex items-center gap-1.5 rounded-field-sm bg-accent px-4 py-2 text-[13px] font-semibold text-white shadow-accent hover:enabled:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-45"
          >
            <SendHorizontal aria-hidden="true" className="size-3.5" />
            Enviar
          </button>
        )}
      </div>
    </div>
  );
}
