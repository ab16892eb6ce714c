import type { KeyboardEvent, ReactNode } from "react";

const backdrops = {
  /** The model switch and the rename prompt. */
  switch: "bg-overlay-switch p-6",
  trash: "bg-overlay-trash p-4 sm:p-6",
  info: "bg-overlay-info p-4 backdrop-blur-[2px] sm:p-6",
} as const;

interface DialogProps {
  /** The id of the element that names the dialog. */
  labelledBy: string;
  backdrop: keyof typeof backdrops;
  /** The panel's size, corner radius and inner space. */
  className: string;
  testId?: string;
  onKeyDown?: (event: KeyboardEvent) => void;
  children: ReactNode;
}

/**
 * A modal dialog: a tinted overlay over the whole window, above every other part of the page, that
 * centres one panel. Clicks on the overlay do nothing; each dialog closes through its own buttons.
 */
export function Dialog({ labelledBy, backdrop, className, testId, onKeyDown, children }: DialogProps) {
  return (
    <div className={`fixed inset-0 z-50 flex items-center justify-center ${backdrops[backdrop]}`} onKeyDown={onKeyDown}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        data-testid={testId}
        className={`flex w-full flex-col border border-card-line-strong bg-column shadow-dialog ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
