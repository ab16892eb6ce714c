import { ErrorBoundary } from "../components/ErrorBoundary";
import { ChatColumn } from "../features/chat";
import { EngineButton, ModelSwitchDialog, useEngine } from "../features/engine";
import { ModelCard, useModelLibrary } from "../features/models";
import { ProjectEditorPanel } from "../features/projectEditor";
import { ModelSettingsSection, SaveParametersButton } from "../features/settings";
import { SidebarColumn } from "../features/sidebar";
import { TrashPanel } from "../features/trash";
import { ColumnsFrame } from "./ColumnsFrame";
import { InfoDialog } from "../components/InfoDialog";
import { useLayout } from "../features/layout";

/** The model card with the engine's state, which locks the library while the engine runs. */
function ModelCardSlot() {
  const { engineRunning, engineStarting, pickRecentModel } = useEngine();
  return <ModelCard engineRunning={engineRunning} engineStarting={engineStarting} pickRecentModel={pickRecentModel} />;
}

/** The parameter panel with the machine's free memory and the selected model's size for its hints. */
function ModelSettingsSlot() {
  const { systemInfo, selectedModelSizeGb } = useModelLibrary();
  return <ModelSettingsSection systemInfo={systemInfo} selectedModelSizeGb={selectedModelSizeGb} />;
}

/** "Guardar", which stores the selected model with the parameters. */
function SaveParametersSlot() {
  return <SaveParametersButton selectedModelPath={useModelLibrary().selectedModelPath} />;
}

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
            <SaveParametersSlot />
          </>
        }
        inspector={
          <>
            <ErrorBoundary>
              <ModelCardSlot />
            </ErrorBoundary>
            <ErrorBoundary>
              <ProjectEditorPanel />
            </ErrorBoundary>
            <ErrorBoundary>
              <ModelSettingsSlot />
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
