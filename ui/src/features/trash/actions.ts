import type { commandClient } from "../../lib/commandClient";
import { runAction } from "../../lib/runAction";

/** What the trash dialog's actions call on the page. */
export interface TrashActionContext {
  commands: Pick<typeof commandClient, "deleteProjectForever" | "deleteChatForever" | "emptyTrash">;
  loadTrash: () => Promise<unknown>;
  setTrashEmptying: (emptying: boolean) => void;
  setStatus: (text: string) => void;
  showError: (failure: unknown) => void;
}

export async function deleteTrashedProject(context: TrashActionContext, projectId: number): Promise<void> {
  await runAction(context.showError, async () => {
    await context.commands.deleteProjectForever(projectId);
    await context.loadTrash();
    context.setStatus("Proyecto eliminado definitivamente.");
  });
}

export async function deleteTrashedChat(context: TrashActionContext, chatId: number): Promise<void> {
  await runAction(context.showError, async () => {
    await context.commands.deleteChatForever(chatId);
    await context.loadTrash();
    context.setStatus("Chat eliminado definitivamente.");
  });
}

export async function clearTrash(context: TrashActionContext): Promise<void> {
  context.setTrashEmptying(true);
  await runAction(
    context.showError,
    async () => {
      await context.commands.emptyTrash();
      await context.loadTrash();
      context.setStatus("Papelera vaciada.");
    },
    () => {
      context.setTrashEmptying(false);
    },
  );
}
