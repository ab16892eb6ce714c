import { memo } from "react";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { ChatColumn as ChatColumnView } from "../features/chat";
import {
  EngineButton as EngineButtonView,
  ModelSwitchDialog as ModelSwitchDialogView,
  useEngine,
} from "../features/engine";
import { ModelCard, useModelLibrary } from "../features/models";
import { ProjectEditorPanel as ProjectEditorPanelView } from "../features/projectEditor";
import { ModelSettingsSection, SaveParametersButton } from "../features/settings";
import { SidebarColumn as SidebarColumnView } from "../features/sidebar";
import { TrashPanel as TrashPanelView } from "../features/trash";
import { ColumnsFrame } from "./ColumnsFrame";
import { InfoDialog } from "../components/InfoDialog";
import { useLayout } from "../features/layout";
import { useStatus } from "../features/status";
import { useNoticesInView } from "./noticesInView";

// Each part of the frame reads its concerns itself and takes no props, so it draws again only when
// a concern it reads changed, not whenever the frame does.
const SidebarColumn = memo(SidebarColumnView);
const ChatColumn = memo(ChatColumnView);
const ProjectEditorPanel = memo(ProjectEditorPanelView);
const EngineButton = memo(EngineButtonView);
const ModelSwitchDialog = memo(ModelSwitchDialogView);
const TrashPanel = memo(TrashPanelView);

/** The model card with the engine's state, which locks the library while the engine runs. */
const ModelCardSlot = memo(function ModelCardSlot() {
  const { engineRunning, engineStarting, pickRecentModel } = useEngine();
  return <ModelCard engineRunning={engineRunning} engineStarting={engineStarting} pickRecentModel={pickRecentModel} />;
});

/** The parameter panel with the machine's free memory and the selected model's size for its hints. */
const ModelSettingsSlot = memo(function ModelSettingsSlot() {
  const { systemInfo, selectedModelSizeGb } = useModelLibrary();
  return <ModelSettingsSection systemInfo={systemInfo} selectedModelSizeGb={selectedModelSizeGb} />;
});

/** "Guardar", which stores the selected model with the parameters. */
const SaveParametersSlot = memo(function SaveParametersSlot() {
  return <SaveParametersButton selectedModelPath={useModelLibrary().selectedModelPath} />;
});

/**
 * The workspace: the sidebar, the conversation and the inspector (model card, project editor,
 * model settings) in the column frame, with the overlays that open over it.
 */
export const WorkspaceFrame = memo(function WorkspaceFrame() {
  const layout = useLayout();
  const sidebarMarked = useNoticesInView(layout, useStatus());
  return (
    <>
      <ColumnsFrame
        sidebarWidth={layout.sidebarWidth}
        inspectorWidth={layout.inspectorWidth}
        narrow={layout.narrow}
        sidebarDrawerOpen={layout.sidebarDrawerOpen}
        sidebarMarked={sidebarMarked}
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
});
