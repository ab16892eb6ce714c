import { ErrorBoundary } from "../../components/ErrorBoundary";
import { useModelLibrary } from "../models/useModelLibrary";
import { ResponseModeSwitch } from "../settings/ResponseModeSwitch";
import { useChatTurn } from "./useChatTurn";

/** The centre column: the conversation and, below it, the composer. */
export function ChatColumn() {
  const { messagesEndRef } = useChatTurn();
  const { openDownloadPage } = useModelLibrary();
  return (
    <>
      <div className="flex-1 overflow-y-auto p-6">
        <ErrorBoundary>
          <div className="mx-auto flex max-w-[860px] flex-col items-start gap-4">
            <button
              type="button"
              onClick={() => void openDownloadPage()}
              className="rounded-[16px] bg-[#315bf5] px-5 py-2.5 text-[14px] font-semibold text-white shadow-[0_16px_34px_rgba(49,91,245,0.22)] hover:bg-[#2447cd]"
            >
              Descargar
            </button>
          </div>
          <div ref={messagesEndRef} />
        </ErrorBoundary>
      </div>
      <div className="flex items-center gap-2 border-t border-[#e6dece] bg-[#faf8f3] px-6 py-3">
        <ResponseModeSwitch />
      </div>
    </>
  );
}
