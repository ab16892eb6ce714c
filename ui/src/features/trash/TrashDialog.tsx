import { X } from "lucide-react";
import type { ReactNode } from "react";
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
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-[rgba(34,29,20,0.32)] p-4 sm:p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="trash-dialog-title"
        className="flex h-[80vh] w-full max-w-[896px] flex-col overflow-hidden rounded-[28px] border border-[#e0d7c8] bg-[#fbfaf6] shadow-[0_34px_90px_rgba(34,29,20,0.26)]"
      >
        <header className="flex items-center gap-3 border-b border-[#ebe3d3] px-6 py-4">
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="text-[11px] font-semibold tracking-[0.16em] text-[#8a7f69] uppercase">Papelera</span>
            <h2 id="trash-dialog-title" className="text-[18px] font-semibold text-[#251f14]">
              Elementos eliminados
            </h2>
          </div>
          <button
            type="button"
            onClick={props.onClearTrash}
            disabled={props.trashEmptying || props.trashCount === 0}
            className="rounded-[12px] border border-[#f3cfc9] bg-white px-3 py-2 text-[12px] font-semibold text-[#b5453d] hover:enabled:bg-[#fff1ef] disabled:cursor-not-allowed disabled:opacity-45"
          >
            {props.trashEmptying ? "Vaciando..." : "Vaciar papelera"}
          </button>
          <button
            type="button"
            title="Cerrar"
            aria-label="Cerrar"
            onClick={props.onClose}
            className="rounded-[12px] p-2 text-[#7a705d] hover:bg-[#f3efe6]"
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
              <Card key={`project-${project.id}`} trashedAt={project.trashedAt} onDelete={() => props.onDeleteProject(project.id)}>
                <span className="truncate text-[13px] font-semibold text-[#2f281d]">{project.name}</span>
                <span className="text-[12px] text-[#7a705d]">{project.chatCount} chats dentro de este proyecto</span>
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
                <span className="truncate text-[13px] font-semibold text-[#2f281d]">{chat.title}</span>
                <span className="truncate text-[12px] text-[#7a705d]">Proyecto original: {chat.projectName}</span>
                <span className="text-[12px] text-[#7a705d]">{chat.messageCount} mensajes</span>
              </Card>
            ))}
          </Column>
        </div>
      </div>
    </div>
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
      <h3 className="text-[13px] font-semibold text-[#2f281d]">{heading}</h3>
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto pr-1">
        {loading ? (
          <p className="text-[12px] text-[#8a7f69]">Cargando papelera...</p>
        ) : children.length === 0 ? (
          <p className="rounded-[14px] border border-dashed border-[#ddd5c6] px-3 py-3 text-[12px] text-[#8a7f69]">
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
    <article className="flex flex-col gap-2 rounded-[20px] border border-[#e6dece] bg-white p-4 shadow-[0_8px_24px_rgba(58,49,32,0.04)]">
      <div className="flex items-start gap-3">
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">{children}</div>
        <button
          type="button"
          onClick={onDelete}
          className="shrink-0 rounded-[12px] bg-[#feeaea] px-3 py-1.5 text-[11px] font-semibold text-[#b5453d] hover:bg-[#fcdede]"
        >
          Eliminar definitivo
        </button>
      </div>
      <span className="text-[10px] font-semibold tracking-[0.08em] text-[#8a7f69] uppercase">
        En papelera desde {trashedAt}
      </span>
    </article>
  );
}
