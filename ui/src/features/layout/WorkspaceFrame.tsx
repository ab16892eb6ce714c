import logoUrl from "../../assets/logo_corvix.png";
import { ErrorBoundary } from "../../components/ErrorBoundary";
import { ChatColumn } from "../chat/ChatColumn";
import { EngineBadge, EngineButton } from "../engine/EngineControls";
import { ModelSwitchDialog } from "../engine/ModelSwitchDialog";
import { ModelCard } from "../models/ModelCard";
import { ModelSettingsSection } from "../settings/ModelSettingsSection";
import { SaveParametersButton } from "../settings/SaveParametersButton";
import { StatusBoxes } from "../status/StatusBoxes";
import { ColumnsFrame, DrawerCloseButton } from "./ColumnsFrame";
import { InfoDialog } from "./InfoDialog";
import { useLayout } from "./useLayout";

/** The left column's content: the header with the product, the engine badge and the status boxes. */
function SidebarColumn({ onClose }: { onClose: () => void }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
      <header className="flex items-center gap-2">
        <img src={logoUrl} alt="Corvix" className="size-7 rounded-[8px]" />
        <span className="flex-1 text-[15px] font-semibold text-heading">Corvix</span>
        <EngineBadge />
        <DrawerCloseButton onClose={onClose} />
      </header>
      <StatusBoxes />
    </div>
  );
}

/**
 * The workspace: the sidebar, the conversation and the inspector (model card, then the model
 * settings) in the column frame, with the overlays that open over it.
 */
export function WorkspaceFrame() {
  const layout = useLayout();
  return (
    <>
      <ColumnsFrame
        sidebarWidth={layout.sidebarWidth}
        inspectorWidth={layout.inspectorWidth}
        narrow={layout.narrow}
        sidebarDrawerOpen={layout.sidebarDrawerOpen}
        inspectorDrawerOpen={layout.inspectorDrawerOpen}
        onHandleMouseDown={layout.startPanelDrag}
        openSidebarDrawer={layout.openSidebarDrawer}
        openInspectorDrawer={layout.openInspectorDrawer}
        closeDrawers={layout.closeDrawers}
        sidebar={<SidebarColumn onClose={layout.closeDrawers} />}
        centre={<ChatColumn />}
        inspectorActions={
          <>
            <EngineButton />
            <SaveParametersButton />
          </>
        }
        inspector={
          <>
            <ErrorBoundary>
              <ModelCard />
            </ErrorBoundary>
            <ErrorBoundary>
              <ModelSettingsSection />
            </ErrorBoundary>
          </>
        }
      />
      {layout.openInfoDialog !== null ? (
        <InfoDialog dialog={layout.openInfoDialog} onClose={() => layout.setOpenInfoDialog(null)} />
      ) : null}
      <ModelSwitchDialog />
    </>
  );
}
