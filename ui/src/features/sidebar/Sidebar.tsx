import { Archive, ArrowRightLeft, EllipsisVertical, MessageSquare, Pencil, Plus, Search, Trash2, X } from "lucide-react";
import logoUrl from "../../assets/logo_corvix.png";
import { EngineBadgeView } from "../engine/EngineControls";
import { StatusBoxesView } from "../status/StatusBoxes";
import type { EngineState } from "../../lib/engineState";
import type { Chat, Project } from "../../lib/types";
import type { ProjectSaveState } from "../projectEditor/autosave";
import { isMenuOpen, moveTargetsOf, saveBadgeOf, type ActionMenu, type BadgeTone } from "./menus";

/** The sidebar's actions, wired to the workspace operations. */
export interface SidebarActions {
  createNewProject: () => void;
  startNewChat: () => void;
  openTrash: () => void;
  selectProject: (projectId: number) => void;
  selectChat: (chatId: number) => void;
  toggleActionMenu: (menu: ActionMenu) => void;
  toggleMoveMenu: (chatId: number) => void;
  askRenameProject: (project: Project) => void;
  sendProjectToTrash: (projectId: number) => void;
  askRenameChat: (chat: Chat) => void;
  moveChat: (chat: Chat, projectId: number) => void;
  sendChatToTrash: (chatId: number) => void;
  setSearchText: (text: string) => void;
  /** Shown on narrow windows only, where the column is a drawer. */
  closeDrawer?: () => void;
}

export interface SidebarProps {
  visibleStatus: string | null;
  errorMessage: string | null;
  engineState: EngineState;
  projects: readonly Project[];
  filteredProjects: readonly Project[];
  selectedProjectId: number | null;
  selectedProject: Project | null;
  chats: readonly Chat[];
  filteredChats: readonly Chat[];
  selectedChatId: number | null;
  messageCount: number;
  projectSaveState: ProjectSaveState;
  projectSaving: boolean;
  searchText: string;
  trashCount: number;
  openActionMenu: ActionMenu | null;
  moveMenuChatId: number | null;
  actions: SidebarActions;
}

const badgeTones: Record<BadgeTone, string> = {
  error: "bg-[#feeaea] text-[#b5453d]",
  progress: "bg-[#fff4d6] text-[#b27800]",
  success: "bg-[#e6f6eb] text-[#11703a]",
};

const menuItem =
  "flex w-full items-center gap-2 rounded-[10px] px-2.5 py-2 text-left text-[12px] font-medium hover:bg-[#f7f4ed]";

/** The left column: header, workspace card, search, buttons, project and chat lists, counters. */
export function Sidebar(props: SidebarProps) {
  const { actions, selectedProject } = props;
  const badge = saveBadgeOf(props.selectedProjectId, props.projectSaveState, props.projectSaving);

  return (
    <div data-testid="sidebar" className="flex h-full min-h-0 flex-col gap-4 p-4">
      <header className="flex flex-col gap-3">
        <div className="flex items-start gap-2.5">
          <img src={logoUrl} alt="Corvix" className="size-9 shrink-0 rounded-[10px]" />
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="text-[15px] font-semibold text-[#251f14]">Corvix</span>
            <span className="truncate text-[11px] text-[#8a7f69]">Tu espacio para modelos GGUF, sin conexión</span>
          </div>
          <EngineBadgeView state={props.engineState} />
          {actions.closeDrawer ? (
            <button
              type="button"
              title="Cerrar panel"
              aria-label="Cerrar panel"
              onClick={actions.closeDrawer}
              className="rounded-[10px] p-1 text-[#7a705d] hover:bg-[#f3efe6] lg:hidden"
            >
              <X aria-hidden="true" className="size-4" />
            </button>
          ) : null}
        </div>
        <StatusBoxesView visibleStatus={props.visibleStatus} errorMessage={props.errorMessage} />
        {badge ? (
          <span
            data-testid="save-badge"
            className={`self-start rounded-full px-2.5 py-1 text-[11px] font-semibold ${badgeTones[badge.tone]}`}
          >
            {badge.text}
          </span>
        ) : null}
      </header>

      <div className="flex flex-col rounded-[16px] border border-[#e6dece] bg-white px-3 py-2.5">
        <span className="text-[11px] font-semibold tracking-[0.14em] text-[#8a7f69] uppercase">Workspace</span>
        <span data-testid="workspace-name" className="truncate text-[13px] font-semibold text-[#2f281d]">
          {selectedProject ? selectedProject.name : "Sin proyecto"}
        </span>
      </div>

      <label className="flex items-center gap-2 rounded-[16px] border border-[#e6dece] bg-white px-3 py-2 focus-within:border-[#315bf5]">
        <Search aria-hidden="true" className="size-4 shrink-0 text-[#8a7f69]" />
        <input
          type="search"
          value={props.searchText}
          onChange={(event) => actions.setSearchText(event.target.value)}
          placeholder="Buscar proyectos o chats..."
          className="min-w-0 flex-1 bg-transparent text-[13px] text-[#231f16] outline-none placeholder:text-[#a59a84]"
        />
      </label>

      <div className="flex flex-col gap-2">
        <div className="grid grid-cols-2 gap-2">
          <button
            type="button"
            onClick={actions.createNewProject}
            className="inline-flex items-center justify-center gap-1.5 rounded-[12px] bg-[#315bf5] px-3 py-2 text-[12px] font-semibold text-white hover:bg-[#2447cd]"
          >
            <Plus aria-hidden="true" className="size-3.5" />
            Proyecto
          </button>
          <button
            type="button"
            onClick={actions.startNewChat}
            disabled={props.selectedProjectId === null}
            className="inline-flex items-center justify-center gap-1.5 rounded-[12px] border border-[#e0d7c8] bg-white px-3 py-2 text-[12px] font-semibold text-[#2f281d] hover:enabled:bg-[#faf8f3] disabled:cursor-not-allowed disabled:opacity-45"
          >
            <MessageSquare aria-hidden="true" className="size-3.5" />
            Chat
          </button>
        </div>
        <button
          type="button"
          onClick={actions.openTrash}
          className="inline-flex w-full items-center justify-center gap-1.5 rounded-[12px] border border-[#e0d7c8] bg-white px-3 py-2 text-[12px] font-semibold text-[#2f281d] hover:bg-[#faf8f3]"
        >
          <Trash2 aria-hidden="true" className="size-3.5" />
          Papelera
          {props.trashCount > 0 ? (
            <span
              data-testid="trash-badge"
              className="ml-1 rounded-full bg-[#b5453d] px-1.5 py-0.5 text-[10px] leading-none font-semibold text-white"
            >
              {props.trashCount}
            </span>
          ) : null}
        </button>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto pr-1">
        <section className="flex flex-col gap-1.5" aria-label="Proyectos">
          <h2 className="text-[11px] font-semibold tracking-[0.14em] text-[#8a7f69] uppercase">Proyectos</h2>
          {props.filteredProjects.map((project) => (
            <ProjectRow
              key={project.id}
              project={project}
              selected={project.id === props.selectedProjectId}
              menuOpen={isMenuOpen(props.openActionMenu, "project", project.id)}
              actions={actions}
            />
          ))}
        </section>

        <section className="flex flex-col gap-1.5" aria-label="Chats del proyecto">
          <h2 className="text-[11px] font-semibold tracking-[0.14em] text-[#8a7f69] uppercase">Chats del proyecto</h2>
          {props.filteredChats.length === 0 ? (
            <p className="rounded-[14px] border border-dashed border-[#ddd5c6] px-3 py-3 text-[12px] text-[#8a7f69]">
              No hay chats para mostrar todavia.
            </p>
          ) : (
            props.filteredChats.map((chat) => (
              <ChatRow
                key={chat.id}
                chat={chat}
                selected={chat.id === props.selectedChatId}
                menuOpen={isMenuOpen(props.openActionMenu, "chat", chat.id)}
                moveOpen={props.moveMenuChatId === chat.id}
                targets={moveTargetsOf(props.projects, chat)}
                actions={actions}
              />
            ))
          )}
        </section>
      </div>

      <footer className="grid grid-cols-2 gap-2">
        <Counter label="Chats" value={props.chats.length} />
        <Counter label="Mensajes" value={props.messageCount} />
      </footer>
    </div>
  );
}

function Counter({ label, value }: { label: string; value: number }) {
  return (
    <div className="flex flex-col rounded-[14px] border border-[#e6dece] bg-white px-3 py-2">
      <span className="text-[11px] font-semibold tracking-[0.14em] text-[#8a7f69] uppercase">{label}</span>
      <span data-testid={`counter-${label.toLowerCase()}`} className="text-[15px] font-semibold text-[#2f281d]">
        {value}
      </span>
    </div>
  );
}

function MenuButton({ title, open, onClick }: { title: string; open: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-haspopup="menu"
      aria-expanded={open}
      onClick={onClick}
      className="shrink-0 rounded-[10px] p-1.5 text-[#7a705d] hover:bg-[#f3efe6]"
    >
      <EllipsisVertical aria-hidden="true" className="size-4" />
    </button>
  );
}

interface ProjectRowProps {
  project: Project;
  selected: boolean;
  menuOpen: boolean;
  actions: SidebarActions;
}

function ProjectRow({ project, selected, menuOpen, actions }: ProjectRowProps) {
  const hasMemory = project.memory !== "";
  return (
    <div
      data-testid="project-row"
      data-selected={selected}
      className={`relative flex items-center gap-1 rounded-[14px] border ${
        selected ? "border-[#cdd7fb] bg-[#eef2ff]" : "border-transparent hover:bg-[#f3efe6]"
      }`}
    >
      <button
        type="button"
        onClick={() => actions.selectProject(project.id)}
        className="flex min-w-0 flex-1 flex-col items-start px-3 py-2 text-left"
      >
        <span className="flex w-full min-w-0 items-center gap-2">
          <span
            aria-hidden="true"
            className={`size-2 shrink-0 rounded-full ${hasMemory ? "bg-[#1f9d55]" : "bg-[#cfc6b5]"}`}
          />
          <span className="truncate text-[13px] font-semibold text-[#2f281d]">{project.name}</span>
        </span>
        <span className="pl-4 text-[11px] text-[#8a7f69]">{hasMemory ? "Memoria activa" : "Sin memoria reutilizable"}</span>
      </button>
      <MenuButton
        title="Acciones del proyecto"
        open={menuOpen}
        onClick={() => actions.toggleActionMenu({ type: "project", id: project.id, surface: "sidebar" })}
      />
      {menuOpen ? (
        <div
          role="menu"
          className="absolute top-full right-0 z-20 mt-1 flex w-48 flex-col rounded-[14px] border border-[#e0d7c8] bg-white p-1 shadow-[0_16px_40px_rgba(58,49,32,0.14)]"
        >
          <button type="button" role="menuitem" onClick={() => actions.askRenameProject(project)} className={`${menuItem} text-[#2f281d]`}>
            <Pencil aria-hidden="true" className="size-3.5" />
            Editar nombre
          </button>
          <button type="button" role="menuitem" onClick={() => actions.sendProjectToTrash(project.id)} className={`${menuItem} text-[#b5453d]`}>
            <Trash2 aria-hidden="true" className="size-3.5" />
            Mover a papelera
          </button>
        </div>
      ) : null}
    </div>
  );
}

interface ChatRowProps {
  chat: Chat;
  selected: boolean;
  menuOpen: boolean;
  moveOpen: boolean;
  targets: Project[];
  actions: SidebarActions;
}

function ChatRow({ chat, selected, menuOpen, moveOpen, targets, actions }: ChatRowProps) {
  return (
    <div
      data-testid="chat-row"
      data-selected={selected}
      className={`relative flex items-center gap-1 rounded-[14px] border ${
        selected ? "border-[#cfe8d7] bg-[#edf9f0]" : "border-transparent hover:bg-[#f3efe6]"
      }`}
    >
      <button
        type="button"
        onClick={() => actions.selectChat(chat.id)}
        className="flex min-w-0 flex-1 flex-col items-start px-3 py-2 text-left"
      >
        <span className="w-full truncate text-[13px] font-medium text-[#2f281d]">{chat.title}</span>
        <span className="text-[11px] text-[#8a7f69]">{chat.messageCount} mensajes</span>
      </button>
      <MenuButton
        title="Acciones del chat"
        open={menuOpen}
        onClick={() => actions.toggleActionMenu({ type: "chat", id: chat.id, surface: "sidebar" })}
      />
      {menuOpen ? (
        <div
          role="menu"
          className="absolute top-full right-0 z-20 mt-1 flex w-56 flex-col rounded-[14px] border border-[#e0d7c8] bg-white p-1 shadow-[0_16px_40px_rgba(58,49,32,0.14)]"
        >
          <button type="button" role="menuitem" onClick={() => actions.askRenameChat(chat)} className={`${menuItem} text-[#2f281d]`}>
            <Pencil aria-hidden="true" className="size-3.5" />
            Editar nombre
          </button>
          <button
            type="button"
            role="menuitem"
            aria-expanded={moveOpen}
            onClick={() => actions.toggleMoveMenu(chat.id)}
            className={`${menuItem} text-[#2f281d]`}
          >
            <ArrowRightLeft aria-hidden="true" className="size-3.5" />
            Mover a proyecto
          </button>
          {moveOpen ? (
            <div data-testid="move-targets" className="mx-1 mb-1 flex flex-col rounded-[10px] bg-[#faf8f3] p-1">
              {targets.length === 0 ? (
                <span className="px-2 py-1.5 text-[11px] text-[#8a7f69]">No hay otros proyectos disponibles.</span>
              ) : (
                targets.map((target) => (
                  <button
                    key={target.id}
                    type="button"
                    onClick={() => actions.moveChat(chat, target.id)}
                    className="flex w-full min-w-0 items-center gap-2 rounded-[8px] px-2 py-1.5 text-left text-[12px] text-[#2f281d] hover:bg-white"
                  >
                    <Archive aria-hidden="true" className="size-3.5 shrink-0 text-[#7a705d]" />
                    <span className="truncate">{target.name}</span>
                  </button>
                ))
              )}
            </div>
          ) : null}
          <button type="button" role="menuitem" onClick={() => actions.sendChatToTrash(chat.id)} className={`${menuItem} text-[#b5453d]`}>
            <Trash2 aria-hidden="true" className="size-3.5" />
            Mover a papelera
          </button>
        </div>
      ) : null}
    </div>
  );
}
