import type { ReactNode } from "react";

/** The centre's scrolling area above the composer; its inner space grows with the window. */
export function MessageArea({ children }: { children: ReactNode }) {
  return (
    <div data-testid="message-area" className="min-h-0 flex-1 overflow-y-auto p-4 sm:p-5 xl:p-6 2xl:px-8 2xl:py-7">
      {children}
    </div>
  );
}
