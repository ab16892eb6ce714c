import type { ReactNode } from "react";
import { useModelLibrary } from "../models/useModelLibrary";
import { useWorkspace } from "../workspace/useWorkspace";
import { useLayout } from "./useLayout";
import { WelcomePanel } from "./WelcomePanel";

/**
 * The centre's scrolling area: the welcome panel while the open chat has no messages, else the
 * conversation given as children.
 */
export function MessageArea({ children }: { children: ReactNode }) {
  const { messages } = useWorkspace();
  const { setOpenInfoDialog } = useLayout();
  const { openDownloadPage } = useModelLibrary();
  return (
    <div data-testid="message-area" className="min-h-0 flex-1 overflow-y-auto p-4 sm:p-5 xl:p-6 2xl:px-8 2xl:py-7">
      {messages.length === 0 ? (
        <WelcomePanel onOpenInfoDialog={setOpenInfoDialog} onDownload={() => void openDownloadPage()} />
      ) : (
        children
      )}
    </div>
  );
}
