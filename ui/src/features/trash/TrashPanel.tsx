import { commandClient } from "../../lib/commandClient";
import { useStatus } from "../status";
import { clearTrash, deleteTrashedChat, deleteTrashedProject, type TrashActionContext } from "./actions";
import { TrashDialog } from "./TrashDialog";
import { useTrash } from "./useTrash";

/** The trash dialog while it is open, wired to the trash's state and the status boxes. */
export function TrashPanel() {
  const trash = useTrash();
  const status = useStatus();
  if (!trash.trashOpen) return null;
  const context: TrashActionContext = {
    commands: commandClient,
    loadTrash: trash.loadTrash,
    setTrashEmptying: trash.setTrashEmptying,
    setStatus: status.setStatusMessage,
    showError: status.showError,
  };
  return (
    <TrashDialog
      trashContents={trash.trashContents}
      trashCount={trash.trashCount}
      trashLoading={trash.trashLoading}
      trashEmptying={trash.trashEmptying}
      onClose={() => trash.setTrashOpen(false)}
      onDeleteProject={(projectId) => void deleteTrashedProject(context, projectId)}
      onDeleteChat={(chatId) => void deleteTrashedChat(context, chatId)}
      onClearTrash={() => void clearTrash(context)}
    />
  );
}
