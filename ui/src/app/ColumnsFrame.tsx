import { PanelLeft, Settings2, SlidersHorizontal } from "lucide-react";
import type { CSSProperties, MouseEvent, ReactNode } from "react";
import { DrawerCloseButton } from "../components/DrawerCloseButton";
import type { PanelId } from "../features/layout";

interface ResizeHandleProps {
  panel: PanelId;
  title: string;
  className: string;
  onMouseDown: (panel: PanelId, event: MouseEvent) => void;
}

/** A 12 px strip between two columns; dragging it resizes the side column it borders. */
function ResizeHandle({ panel, title, className, onMouseDown }: ResizeHandleProps) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      title={title}
      data-testid={`${panel}-handle`}
      onMouseDown={(event) => onMouseDown(panel, event)}
      className={`group hidden w-3 shrink-0 cursor-col-resize justify-center lg:flex ${className}`}
    >
      <div className="w-px bg-handle-line transition-colors group-hover:bg-accent" />
    </div>
  );
}

export interface ColumnsFrameProps {
  sidebarWidth: number;
  inspectorWidth: number;
  /** The window is below the three-column width: the side columns are drawers. */
  narrow: boolean;
  sidebarDrawerOpen: boolean;
  /** The left drawer holds a status the user has not seen: its button carries a mark. */
  sidebarMarked?: boolean;
  inspectorDrawerOpen: boolean;
  onHandleMouseDown: (panel: PanelId, event: MouseEvent) => void;
  openSidebarDrawer: () => void;
  openInspectorDrawer: () => void;
  closeDrawers: () => void;
  /** The left column's whole content (its header carries its own drawer close button). */
  sidebar: ReactNode;
  /** The centre under its narrow-window top bar: the message area over the composer. */
  centre: ReactNode;
  /** The right column header's buttons after the drawer close button (engine, save). */
  inspectorActions: ReactNode;
  /** The right column's cards. */
  inspector: ReactNode;
}

/**
 * The workspace: left column, handle, centre (message area over the composer), handle, right
 * column. From 1024 px the side columns stand beside the centre at the widths of the CSS variables
 * --sidebar-width and --inspector-width; below it they are drawers that slide in over the centre,
 * opened from the centre's top bar and closed by their close buttons or the backdrop.
 */
export function ColumnsFrame(props: ColumnsFrameProps) {
  const { narrow, sidebarDrawerOpen, inspectorDrawerOpen, closeDrawers } = props;
  const drawerOpen = narrow && (sidebarDrawerOpen || inspectorDrawerOpen);
  // A closed drawer is out of view; it also leaves the focus order and the accessibility tree.
  const sidebarHidden = narrow && !sidebarDrawerOpen;
  const inspectorHidden = narrow && !inspectorDrawerOpen;
  return (
    <div
      data-testid="workspace"
      className="flex h-screen w-screen overflow-hidden text-ink"
      style={
        {
          "--sidebar-width": `${props.sidebarWidth}px`,
          "--inspector-width": `${props.inspectorWidth}px`,
        } as CSSProperties
      }
    >
      <aside
        data-testid="sidebar-column"
        aria-label="Workspace"
        inert={sidebarHidden}
        className={`fixed inset-y-0 left-0 z-40 flex w-[300px] max-w-[88vw] flex-col overflow-hidden border-r border-column-line bg-column transition-transform duration-300 lg:static lg:z-auto lg:w-[var(--sidebar-width)] lg:max-w-none lg:shrink-0 lg:translate-none lg:transition-none ${
          sidebarDrawerOpen ? "translate-x-0" : "-translate-x-full"
        }`}
      >
        {props.sidebar}
      </aside>

      <ResizeHandle
        panel="sidebar"
        title="Arrastra para cambiar el ancho del panel izquierdo"
        className="bg-page"
        onMouseDown={props.onHandleMouseDown}
      />

      <main className="flex min-h-0 min-w-0 flex-1 flex-col bg-centre">
        <div className="flex items-center gap-2 border-b border-card-line bg-bar px-4 py-2.5 lg:hidden">
          <button
            type="button"
            onClick={props.openSidebarDrawer}
            className="inline-flex items-center gap-2 rounded-field-sm border border-card-line bg-card px-3 py-1.5 text-[13px] font-semibold text-heading-soft hover:bg-column"
          >
            <PanelLeft aria-hidden="true" className="size-4 text-secondary" />
            Workspace
            {props.sidebarMarked ? (
              <span
                role="img"
                aria-label="Mensaje nuevo"
                title="Hay un mensaje nuevo en este panel"
                data-testid="sidebar-notice"
                className="size-2 rounded-full bg-success"
              />
            ) : null}
          </button>
          <span className="flex-1" />
          <button
            type="button"
            onClick={props.openInspectorDrawer}
            className="inline-flex items-center gap-2 rounded-field-sm border border-card-line bg-card px-3 py-1.5 text-[13px] font-semibold text-heading-soft hover:bg-column"
          >
            <SlidersHorizontal aria-hidden="true" className="size-4 text-secondary" />
            Parámetros
          </button>
        </div>
        {props.centre}
      </main>

      <ResizeHandle
        panel="inspector"
        title="Arrastra para cambiar el ancho del panel derecho"
        className="bg-centre"
        onMouseDown={props.onHandleMouseDown}
      />

      <aside
        data-testid="inspector-column"
        aria-label="Parámetros del Modelo"
        inert={inspectorHidden}
        className={`fixed inset-y-0 right-0 z-40 flex w-[320px] max-w-[90vw] flex-col overflow-x-hidden border-l border-column-line bg-column transition-transform duration-300 lg:static lg:z-auto lg:w-[var(--inspector-width)] lg:max-w-none lg:shrink-0 lg:translate-none lg:transition-none ${
          inspectorDrawerOpen ? "translate-x-0" : "translate-x-full"
        }`}
      >
        {/* The buttons move under the title when the column is too narrow for one row. */}
        <header className="flex flex-wrap items-center gap-2 border-b border-line px-5 py-4">
          <div className="flex min-w-[8rem] flex-1 items-center gap-2">
            <Settings2 aria-hidden="true" className="size-4 shrink-0 text-secondary" />
            <span className="min-w-0 flex-1 text-[14px] font-semibold text-title">Parámetros del Modelo</span>
            <DrawerCloseButton onClose={closeDrawers} />
          </div>
          <div className="ml-auto flex items-center gap-2">{props.inspectorActions}</div>
        </header>
        <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-x-hidden overflow-y-auto p-5">{props.inspector}</div>
      </aside>

      {drawerOpen ? (
        <button
          type="button"
          aria-label="Cerrar paneles"
          data-testid="drawer-backdrop"
          onClick={closeDrawers}
          className="fixed inset-0 z-30 cursor-default bg-backdrop backdrop-blur-[1px] lg:hidden"
        />
      ) : null}
    </div>
  );
}
