import { ErrorBoundary } from "../../components/ErrorBoundary";
import { MessageArea } from "../layout/MessageArea";
import { ResponseModeSwitch } from "../settings/ResponseModeSwitch";
import { useChatTurn } from "./useChatTurn";

/** The centre column: the conversation (or the welcome panel) and, below it, the composer. */
export function ChatColumn() {
  const { messagesEndRef } = useChatTurn();
  return (
    <>
      <MessageArea>
        <ErrorBoundary>
          <div ref={messagesEndRef} />
        </ErrorBoundary>
      </MessageArea>
      <div className="flex items-center gap-2 border-t border-card-line bg-bar px-6 py-3">
        <ResponseModeSwitch />
      </div>
    </>
  );
}
