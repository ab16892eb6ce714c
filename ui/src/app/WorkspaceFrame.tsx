import { ErrorBoundary } from "../components/ErrorBoundary";
import { ChatColumn } from "../features/chat/ChatColumn";
import { EngineButton } from "../features/engine/EngineControls";
import { ModelSwitchDialog } from "../features/engine/ModelSwitchDialog";
import { ModelCard } from "../features/models/ModelCard";
import { ProjectEditorPanel } from "../features/projectEditor/ProjectEditorPanel";
import { ModelSettingsSection } from "../features/settings/ModelSettingsSection";
import { SaveParametersButton } from "../features/settings/SaveParametersButton";
import { SidebarColumn } from "../features/sidebar/SidebarColumn";
import { TrashPanel } from "../features/trash/TrashPanel";
import { ColumnsFrame } from "./ColumnsFrame";
import { InfoDialog } from "../components/InfoDialog";
import { useLayout } from "../features/layout/useLayout";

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
