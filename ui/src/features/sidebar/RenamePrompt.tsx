import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";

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
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-[rgba(34,29,20,0.34)] p-6" onKeyDown={onKeyDown}>
      <form
        role="dialog"
        aria-modal="true"
        aria-labelledby="rename-prompt-label"
        onSubmit={submit}
        className="flex w-full max-w-[26rem] flex-col gap-4 rounded-[28px] border border-[#e0d7c8] bg-[#fbfaf6] p-6 shadow-[0_34px_90px_rgba(34,29,20,0.26)]"
      >
        <label id="rename-prompt-label" htmlFor="rename-prompt-field" className="text-[15px] font-semibold text-[#251f14]">
          {label}
        </label>
        <input
          id="rename-prompt-field"
          ref={fieldRef}
          type="text"
          value={value}
          onChange={(event) => setValue(event.target.value)}
          className="rounded-[16px] border border-[#e0d7c8] bg-white px-4 py-2.5 text-[14px] text-[#231f16] outline-none focus:border-[#315bf5]"
        />
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-[12px] border border-[#e0d7c8] bg-white px-4 py-2 text-[13px] font-semibold text-[#2f281d] hover:bg-[#faf8f3]"
          >
            Cancelar
          </button>
          <button
            type="submit"
            className="rounded-[12px] bg-[#315bf5] px-4 py-2 text-[13px] font-semibold text-white hover:bg-[#2447cd]"
          >
            Aceptar
          </button>
        </div>
      </form>
    </div>
  );
}
