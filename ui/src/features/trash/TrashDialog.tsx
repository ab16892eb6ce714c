import { X } from "lucide-react";
import type { ReactNode } from "react";
import { Dialog } from "../../components/Dialog";
import type { TrashContents } from "../../lib/types";

interface TrashDialogProps {
  trashContents: TrashContents;
  trashCount: number;
  trashLoading: boolean;
  trashEmptying: boolean;
  onClose: () => void;
  onDeleteProject: (projectId: number) => void;
  onDeleteChat: (chatId: number) => void;
  onClearTrash: () => void;
}

/**
 * The trash: trashed projects and loose trashed chats side by side, each deleted for good one by
 * one or all at once. Only its close button closes it.
 */
export function TrashDialog(props: TrashDialogProps) {
  const { trashContents, trashLoading } = props;
  return (
    <Dialog
      labelledBy="trash-dialog-title"
      backdrop="trash"
      className="h-[80vh] max-w-[896px] overflow-hidden rounded-dialog"
    >
      <header className="flex items-center gap-3 border-b border-line px-6 py-4">
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="text-[11px] font-semibold tracking-[0.16em] text-caption uppercase">Papelera</span>
          <h2 id="trash-dialog-title" className="text-[18px] font-semibold text-heading">
            Elementos eliminados
          </h2>
        </div>
        <button
          type="button"
          onClick={props.onClearTrash}
          disabled={props.trashEmptying || props.trashCount === 0}
          className="rounded-field-sm border border-danger-line bg-card px-3 py-2 text-[12px] font-semibold text-danger hover:enabled:bg-danger-tint disabled:cursor-not-allowed disabled:opacity-45"
        >
          {props.trashEmptying ? "Vaciando..." : "Vaciar papelera"}
        </button>
        <button
          type="button"
          title="Cerrar"
          aria-label="Cerrar"
          onClick={props.onClose}
          className="rounded-field-sm p-2 text-secondary hover:bg-page"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      </header>
      <div className="grid min-h-0 flex-1 grid-cols-1 grid-rows-2 gap-4 p-5 md:grid-cols-2 md:grid-rows-1">
        <Column
          testId="trash-projects"
          heading={`Proyectos (${trashContents.projects.length})`}
          loading={trashLoading}
          emptyText="No hay proyectos en la papelera."
        >
          {trashContents.projects.map((project) => (
            <Card
              key={`project-${project.id}`}
              trashedAt={project.trashedAt}
              onDelete={() => props.onDeleteProject(project.id)}
            >
              <span className="truncate text-[13px] font-semibold text-heading-soft">{project.name}</span>
              <span className="text-[12px] text-secondary">{project.chatCount} chats dentro de este proyecto</span>
            </Card>
          ))}
        </Column>
        <Column
          testId="trash-chats"
          heading={`Chats (${trashContents.chats.length})`}
          loading={trashLoading}
          emptyText="No hay chats sueltos en la papelera."
        >
          {trashContents.chats.map((chat) => (
            <Card key={`chat-${chat.id}`} trashedAt={chat.trashedAt} onDelete={() => props.onDeleteChat(chat.id)}>
              <span className="truncate text-[13px] font-semibold text-heading-soft">{chat.title}</span>
              <span className="truncate text-[12px] text-secondary">Proyecto original: {chat.projectName}</span>
              <span className="text-[12px] text-secondary">{chat.messageCount} mensajes</span>
            </Card>
          ))}
        </Column>
      </div>
    </Dialog>
  );
}

interface ColumnProps {
  testId: string;
  heading: string;
  loading: boolean;
  emptyText: string;
  children: ReactNode[];
}

function Column({ testId, heading, loading, emptyText, children }: ColumnProps) {
  return (
    <section data-testid={testId} className="flex min-h-0 flex-col gap-3">
      <h3 className="text-[13px] font-semibold text-heading-soft">{heading}</h3>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto pr-1">
        {loading ? (
          <p className="text-[12px] text-caption">Cargando papelera...</p>
        ) : children.length === 0 ? (
          <p className="rounded-[14px] border border-dashed border-handle-line px-3 py-3 text-[12px] text-caption">
            {emptyText}
          </p>
        ) : (
          children
        )}
      </div>
    </section>
  );
}

function Card({ trashedAt, onDelete, children }: { trashedAt: string; onDelete: () => void; children: ReactNode }) {
  return (
    <article className="flex flex-col gap-2 rounded-[20px] border border-card-line bg-card p-4 shadow-card">
      <div className="flex items-start gap-3">
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">{children}</div>
        <button
          type="button"
          onClick={onDelete}
          className="shrink-0 rounded-field-sm bg-danger-soft px-3 py-1.5 text-[11px] font-semibold text-danger hover:bg-danger-hover"
        >
          Eliminar definitivo
        </button>
      </div>
      <span className="text-[10px] font-semibold tracking-[0.08em] text-caption uppercase">
        En papelera desde {trashedAt}
      </span>
    </article>
  );
}
