import { Paperclip } from "lucide-react";
import { acceptedFileTypes } from "./kinds";
import { useAttachments } from "./useAttachments";

/** The composer's paperclip and its hidden multi-file input; usable at any time, also during a turn. */
export function AttachButton() {
  const { fileInputRef, openFilePicker, addPickedFiles } = useAttachments();
  return (
    <>
      <button
        type="button"
        title="Agregar archivos o imagenes"
        aria-label="Agregar archivos o imagenes"
        onClick={openFilePicker}
        className="flex size-10 shrink-0 items-center justify-center rounded-field-sm border border-card-line bg-card text-secondary hover:bg-accent-tint hover:text-accent"
      >
        <Paperclip aria-hidden="true" className="size-4" />
      </button>
      <input
        ref={fileInputRef}
        type="file"
        multiple
        accept={acceptedFileTypes}
        className="hidden"
        data-testid="attachment-input"
        onChange={(event) => addPickedFiles(event.currentTarget)}
      />
    </>
  );
}
