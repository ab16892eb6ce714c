import { ErrorBoundary } from "../../components/ErrorBoundary";
import { MessageArea } from "../../components/MessageArea";
import { Composer } from "./Composer";
import { ConversationView } from "./ConversationView";

/** The centre column: the conversation (or the welcome panel) and, below it, the composer. */
export function ChatColumn() {
  return (
    <>
      <MessageArea>
        <ErrorBoundary>
          <ConversationView />
        </ErrorBoundary>
      </MessageArea>
      <div className="border-t border-line bg-bar px-6 py-4">
        <ErrorBoundary>
          <Composer />
        </ErrorBoundary>
      </div>
    </>
  );
}
