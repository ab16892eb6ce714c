import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Dialog } from "../../components/Dialog";

interface RenamePromptProps {
  label: string;
  initialValue: string;
  /** Called with the text as typed (not trimmed). */
  onAccept: (value: string) => void;
  onCancel: () => void;
}

/**
 * A modal text prompt for a new name: the label, a field pre-filled with the current name and
 * focused with its text selected, "Aceptar" (or Enter) and "Cancelar" (or Escape).
 */
export function RenamePrompt({ label, initialValue, onAccept, onCancel }: RenamePromptProps) {
  const [value, setValue] = useState(initialValue);
  const fieldRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    fieldRef.current?.focus();
    fieldRef.current?.select();
  }, []);

  function submit(event: FormEvent) {
    event.preventDefault();
    onAccept(value);
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    }
  }

  return (
    <Dialog
      labelledBy="rename-prompt-label"
      backdrop="switch"
      className="max-w-[26rem] rounded-dialog p-6"
      onKeyDown={onKeyDown}
    >
      <form onSubmit={submit} className="flex flex-col gap-4">
        <label
          id="rename-prompt-label"
          htmlFor="rename-prompt-field"
          className="text-[15px] font-semibold text-heading"
        >
          {label}
        </label>
        <input
          id="rename-prompt-field"
          ref={fieldRef}
          type="text"
          value={value}
          onChange={(event) => setValue(event.target.value)}
          className="rounded-field border border-card-line-strong bg-card px-4 py-2.5 text-[14px] text-ink outline-none focus:border-accent"
        />
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-field-sm border border-card-line-strong bg-card px-4 py-2 text-[13px] font-semibold text-heading-soft hover:bg-bar"
          >
            Cancelar
          </button>
          <button
            type="submit"
            className="rounded-field-sm bg-accent px-4 py-2 text-[13px] font-semibold text-white hover:bg-accent-hover"
          >
            Aceptar
          </button>
        </div>
      </form>
    </Dialog>
  );
}
