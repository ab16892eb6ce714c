import { Archive, ArrowRightLeft, EllipsisVertical, MessageSquare, Pencil, Plus, Search, Trash2 } from "lucide-react";
import { useRef, type RefObject } from "react";
import logoUrl from "../../assets/logo_corvix.png";
import { EngineBadgeView } from "../engine";
import { StatusBoxesView } from "../status";
import type { EngineState } from "../../lib/engineState";
import type { Chat, Project } from "../../lib/types";
import { DrawerCloseButton } from "../../components/DrawerCloseButton";
import { Menu } from "../../components/Menu";
import type { ProjectSaveState } from "../projectEditor";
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
  error: "bg-danger-soft text-danger",
  progress: "bg-progress-tint text-progress",
  success: "bg-success-soft text-success",
};

const menuItem =
  "flex w-full items-center gap-2 rounded-[10px] px-2.5 py-2 text-left text-[12px] font-medium hover:bg-centre";

/** The left column: header, workspace card, search, buttons, project and chat lists, counters. */
export function Sidebar(props: SidebarProps) {
  const { actions, selectedProject } = props;
  const badge = saveBadgeOf(props.selectedProjectId, props.projectSaveState, props.projectSaving);

  return (
    <div data-testid="sidebar" className="flex h-full min-h-0 flex-col gap-4 p-4">
      <header className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-2.5">
            <img src={logoUrl} alt="Corvix" className="size-9 shrink-0 rounded-[10px]" />
            <span className="min-w-0 flex-1 truncate text-[15px] font-semibold text-heading">Corvix</span>
            <EngineBadgeView state={props.engineState} />
            {actions.closeDrawer ? <DrawerCloseButton onClose={actions.closeDrawer} /> : null}
          </div>
          <span className="truncate text-[11px] text-caption">Espacio de trabajo GGUF, sin conexión</span>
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

      <div className="flex flex-col rounded-field border border-card-line bg-card px-3 py-2.5">
        <span className="text-[11px] font-semibold tracking-[0.14em] text-caption uppercase">Workspace</span>
        <span data-testid="workspace-name" className="truncate text-[13px] font-semibold text-heading-soft">
          {selectedProject ? selectedProject.name : "Sin proyecto"}
        </span>
      </div>

      <label className="flex items-center gap-2 rounded-field border border-card-line bg-card px-3 py-2 focus-within:border-accent">
        <Search aria-hidden="true" className="size-4 shrink-0 text-caption" />
        <input
          type="search"
          value={props.searchText}
          onChange={(event) => actions.setSearchText(event.target.value)}
          placeholder="Buscar proyectos o chats..."
          className="min-w-0 flex-1 bg-transparent text-[13px] text-ink outline-none placeholder:text-eyebrow"
        />
      </label>

      <div className="flex flex-col gap-2">
        <div className="grid grid-cols-2 gap-2">
          <button
            type="button"
            onClick={actions.createNewProject}
            className="inline-flex items-center justify-center gap-1.5 rounded-field-sm bg-accent px-3 py-2 text-[12px] font-semibold text-white hover:bg-accent-hover"
          >
            <Plus aria-hidden="true" className="size-3.5" />
            Proyecto
          </button>
          <button
            type="button"
            onClick={actions.startNewChat}
            disabled={props.selectedProjectId === null}
            className="inline-flex items-center justify-center gap-1.5 rounded-field-sm border border-card-line-strong bg-card px-3 py-2 text-[12px] font-semibold text-heading-soft hover:enabled:bg-bar disabled:cursor-not-allowed disabled:opacity-45"
          >
            <MessageSquare aria-hidden="true" className="size-3.5" />
            Chat
          </button>
        </div>
        <button
          type="button"
          data-testid="trash-button"
          onClick={actions.openTrash}
          className="inline-flex w-full items-center justify-center gap-1.5 rounded-field-sm border border-card-line-strong bg-card px-3 py-2 text-[12px] font-semibold text-heading-soft hover:bg-bar"
        >
          <Trash2 aria-hidden="true" className="size-3.5" />
          Papelera
          {props.trashCount > 0 ? (
            <span
              data-testid="trash-badge"
              className="ml-1 rounded-full bg-danger px-1.5 py-0.5 text-[10px] leading-none font-semibold text-white"
            >
              {props.trashCount}
            </span>
          ) : null}
        </button>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto pr-1">
        <section className="flex flex-col gap-1.5" aria-label="Proyectos">
          <h2 className="text-[11px] font-semibold tracking-[0.14em] text-caption uppercase">Proyectos</h2>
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
          <h2 className="text-[11px] font-semibold tracking-[0.14em] text-caption uppercase">Chats del proyecto</h2>
          {props.filteredChats.length === 0 ? (
            <p className="rounded-[14px] border border-dashed border-handle-line px-3 py-3 text-[12px] text-caption">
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
    <div className="flex flex-col rounded-[14px] border border-card-line bg-card px-3 py-2">
      <span className="text-[11px] font-semibold tracking-[0.14em] text-caption uppercase">{label}</span>
      <span data-testid={`counter-${label.toLowerCase()}`} className="text-[15px] font-semibold text-heading-soft">
        {value}
      </span>
    </div>
  );
}

interface MenuButtonProps {
  title: string;
  open: boolean;
  onClick: () => void;
  buttonRef: RefObject<HTMLButtonElement | null>;
}

function MenuButton({ title, open, onClick, buttonRef }: MenuButtonProps) {
  return (
    <button
      ref={buttonRef}
      type="button"
      title={title}
      aria-label={title}
      aria-haspopup="menu"
      aria-expanded={open}
      onClick={onClick}
      className="shrink-0 rounded-[10px] p-1.5 text-secondary hover:bg-page"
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
  const menuButton = useRef<HTMLButtonElement>(null);
  return (
    <div
      data-testid="project-row"
      data-selected={selected}
      className={`relative flex items-center gap-1 rounded-[14px] border ${
        selected ? "border-accent/25 bg-accent-tint" : "border-transparent hover:bg-page"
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
            className={`size-2 shrink-0 rounded-full ${hasMemory ? "bg-success" : "bg-handle-line"}`}
          />
          <span className="truncate text-[13px] font-semibold text-heading-soft">{project.name}</span>
        </span>
        <span className="pl-4 text-[11px] text-caption">{hasMemory ? "Memoria activa" : "Sin memoria reutilizable"}</span>
      </button>
      <MenuButton
        title="Acciones del proyecto"
        open={menuOpen}
        buttonRef={menuButton}
        onClick={() => actions.toggleActionMenu({ type: "project", id: project.id, surface: "sidebar" })}
      />
      {menuOpen ? (
        <Menu anchor={menuButton} className="w-48">
          <button type="button" role="menuitem" onClick={() => actions.askRenameProject(project)} className={`${menuItem} text-heading-soft`}>
            <Pencil aria-hidden="true" className="size-3.5" />
            Editar nombre
          </button>
          <button type="button" role="menuitem" onClick={() => actions.sendProjectToTrash(project.id)} className={`${menuItem} text-danger`}>
            <Trash2 aria-hidden="true" className="size-3.5" />
            Mover a papelera
          </button>
        </Menu>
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
  const menuButton = useRef<HTMLButtonElement>(null);
  return (
    <div
      data-testid="chat-row"
      data-selected={selected}
      className={`relative flex items-center gap-1 rounded-[14px] border ${
        selected ? "border-success-line bg-success-tint" : "border-transparent hover:bg-page"
      }`}
    >
      <button
        type="button"
        onClick={() => actions.selectChat(chat.id)}
        className="flex min-w-0 flex-1 flex-col items-start px-3 py-2 text-left"
      >
        <span className="w-full truncate text-[13px] font-medium text-heading-soft">{chat.title}</span>
        <span className="text-[11px] text-caption">{chat.messageCount} mensajes</span>
      </button>
      <MenuButton
        title="Acciones del chat"
        open={menuOpen}
        buttonRef={menuButton}
        onClick={() => actions.toggleActionMenu({ type: "chat", id: chat.id, surface: "sidebar" })}
      />
      {menuOpen ? (
        <Menu anchor={menuButton} className="w-56">
          <button type="button" role="menuitem" onClick={() => actions.askRenameChat(chat)} className={`${menuItem} text-heading-soft`}>
            <Pencil aria-hidden="true" className="size-3.5" />
            Editar nombre
          </button>
          <button
            type="button"
            role="menuitem"
            aria-expanded={moveOpen}
            onClick={() => actions.toggleMoveMenu(chat.id)}
            className={`${menuItem} text-heading-soft`}
          >
            <ArrowRightLeft aria-hidden="true" className="size-3.5" />
            Mover a proyecto
          </button>
          {moveOpen ? (
            <div data-testid="move-targets" className="mx-1 mb-1 flex flex-col rounded-[10px] bg-bar p-1">
              {targets.length === 0 ? (
                <span className="px-2 py-1.5 text-[11px] text-caption">No hay otros proyectos disponibles.</span>
              ) : (
                targets.map((target) => (
                  <button
                    key={target.id}
                    type="button"
                    onClick={() => actions.moveChat(chat, target.id)}
                    className="flex w-full min-w-0 items-center gap-2 rounded-[8px] px-2 py-1.5 text-left text-[12px] text-heading-soft hover:bg-card"
                  >
                    <Archive aria-hidden="true" className="size-3.5 shrink-0 text-secondary" />
                    <span className="truncate">{target.name}</span>
                  </button>
                ))
              )}
            </div>
          ) : null}
          <button type="button" role="menuitem" onClick={() => actions.sendChatToTrash(chat.id)} className={`${menuItem} text-danger`}>
            <Trash2 aria-hidden="true" className="size-3.5" />
            Mover a papelera
          </button>
        </Menu>
      ) : null}
    </div>
  );
}
