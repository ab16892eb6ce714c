import { ErrorBoundary } from "../../components/ErrorBoundary";
import { Composer } from "./Composer";
import { ConversationView } from "./ConversationView";

/** The centre column: the conversation and, below it, the composer. */
export function ChatColumn() {
  return (
    <>
      <div className="flex-1 overflow-y-auto p-6" data-testid="message-area">
        <ErrorBoundary>
          <ConversationView />
        </ErrorBoundary>
      </div>
      <div className="border-t border-line bg-bar px-6 py-4">
        <ErrorBoundary>
          <Composer />
        </ErrorBoundary>
      </div>
    </>
  );
}
