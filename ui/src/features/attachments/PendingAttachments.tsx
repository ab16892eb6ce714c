import { FileText, Image as ImageIcon, X } from "lucide-react";
import type { PendingAttachment } from "./types";
import { useAttachments } from "./useAttachments";

function chipLabel(attachment: PendingAttachment): string {
  if (attachment.type === "image") return "Imagen";
  return attachment.unsupportedReason ? "Pendiente" : "Documento";
}

/** The pending attachments as chips above the composer's text, with the hint line under them. */
export function PendingAttachments() {
  const { attachments, removeAttachment } = useAttachments();
  if (attachments.length === 0) return null;
  const anyPending = attachments.some((attachment) => attachment.unsupportedReason);
  return (
    <div className="flex flex-col gap-2" data-testid="pending-attachments">
      <ul className="flex flex-wrap gap-2">
        {attachments.map((attachment) => {
          const warning = Boolean(attachment.unsupportedReason);
          const Icon = attachment.type === "image" ? ImageIcon : FileText;
          return (
            <li
              key={attachment.id}
              title={attachment.unsupportedReason ?? attachment.name}
              data-warning={warning ? "true" : undefined}
              className={
                "flex max-w-[280px] items-start gap-2 rounded-field-sm border px-3 py-2 text-[12px] " +
                (warning ? "border-warning-line bg-warning-tint text-warning" : "border-card-line bg-card text-card-text")
              }
            >
              <Icon aria-hidden="true" className="mt-0.5 size-3.5 shrink-0" />
              <span className="flex min-w-0 flex-col">
                <span className="text-[10px] font-semibold uppercase tracking-wide">{chipLabel(attachment)}</span>
                <span className="truncate font-medium text-title">{attachment.name}</span>
                {attachment.unsupportedReason ? <span className="leading-snug">{attachment.unsupportedReason}</span> : null}
              </span>
              <button
                type="button"
                title="Quitar adjunto"
                aria-label="Quitar adjunto"
                onClick={() => removeAttachment(attachment.id)}
                className="ml-1 shrink-0 rounded-full p-0.5 text-secondary hover:bg-danger-soft hover:text-danger"
              >
                <X aria-hidden="true" className="size-3.5" />
              </button>
            </li>
          );
        })}
      </ul>
      <p className="text-[12px] text-caption">
        {anyPending
          ? "Las imagenes, PDF, DOCX y documentos de texto ya se envian al modelo. Los adjuntos marcados como Pendiente aun esperan extractor local."
          : "Los adjuntos se enviaran con tu siguiente mensaje."}
      </p>
    </div>
  );
}
