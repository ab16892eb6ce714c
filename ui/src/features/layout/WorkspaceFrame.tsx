import { ErrorBoundary } from "../../components/ErrorBoundary";
import { ChatColumn } from "../chat/ChatColumn";
import { EngineButton } from "../engine/EngineControls";
import { ModelSwitchDialog } from "../engine/ModelSwitchDialog";
import { ModelCard } from "../models/ModelCard";
import { ProjectEditorPanel } from "../projectEditor/ProjectEditorPanel";
import { ModelSettingsSection } from "../settings/ModelSettingsSection";
import { SaveParametersButton } from "../settings/SaveParametersButton";
import { SidebarColumn } from "../sidebar/SidebarColumn";
import { TrashPanel } from "../trash/TrashPanel";
import { ColumnsFrame } from "./ColumnsFrame";
import { InfoDialog } from "./InfoDialog";
import { useLayout } from "./useLayout";

/**
 * The workspace: the sidebar, the conversation and the inspector (model card, project editor,
 * model settings) in the column frame, with the overlays that open over it.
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
        sidebar={
          <ErrorBoundary>
            <SidebarColumn />
          </ErrorBoundary>
        }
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
              <ProjectEditorPanel />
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
      <TrashPanel />
    </>
  );
}
