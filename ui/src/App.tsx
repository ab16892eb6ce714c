import { useEffect, useState } from "react";
import { LoadingScreen } from "./components/LoadingScreen";
import { AttachmentsContext, useAttachmentsState } from "./features/attachments";
import { ChatTurnContext, useChatTurnState } from "./features/chat";
import { EngineContext, useEngineState } from "./features/engine";
import { loadInitialState } from "./app/startup";
import { WorkspaceFrame } from "./app/WorkspaceFrame";
import { LayoutContext, useLayoutState } from "./features/layout";
import { ModelLibraryContext, useModelLibraryState } from "./features/models";
import { ProjectEditorContext, useProjectEditorState } from "./features/projectEditor";
import { SettingsContext, useSettingsState } from "./features/settings";
import { SidebarContext, useSidebarState } from "./features/sidebar";
import { StatusContext, useStatusState } from "./features/status";
import { TrashContext, useTrashState } from "./features/trash";
import { WorkspaceContext, useWorkspaceState } from "./features/workspace";

/**
 * The page's root: creates each concern's state once, runs the start-up sequence and provides the
 * concerns to the screen. The concerns' hooks run in this order, so at mount the memory poll starts
 * before the settings are read, and the selection's loads follow the start-up's selection.
 */
export default function App() {
  const [initialLoading, setInitialLoading] = useState(true);
  const status = useStatusState();
  const settings = useSettingsState(status);
  const library = useModelLibraryState(status, settings);
  const engine = useEngineState(status, settings, library);
  const attachments = useAttachmentsState(status);
  const workspace = useWorkspaceState(status, attachments.clearAttachments);
  const projectEditor = useProjectEditorState(status, workspace, settings, engine);
  const chatTurn = useChatTurnState({ status, settings, library, engine, attachments, workspace, projectEditor });
  const sidebar = useSidebarState();
  const trash = useTrashState(status);
  const layout = useLayoutState();

  useEffect(() => {
    void loadInitialState({ setInitialLoading, status, settings, library, trash, workspace });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (initialLoading) {
    return <LoadingScreen />;
  }
  return (
    <StatusContext.Provider value={status}>
      <SettingsContext.Provider value={settings}>
        <ModelLibraryContext.Provider value={library}>
          <EngineContext.Provider value={engine}>
            <AttachmentsContext.Provider value={attachments}>
              <WorkspaceContext.Provider value={workspace}>
                <ChatTurnContext.Provider value={chatTurn}>
                  <ProjectEditorContext.Provider value={projectEditor}>
                    <SidebarContext.Provider value={sidebar}>
                      <TrashContext.Provider value={trash}>
                        <LayoutContext.Provider value={layout}>
                          <WorkspaceFrame />
                        </LayoutContext.Provider>
                      </TrashContext.Provider>
                    </SidebarContext.Provider>
                  </ProjectEditorContext.Provider>
                </ChatTurnContext.Provider>
              </WorkspaceContext.Provider>
            </AttachmentsContext.Provider>
          </EngineContext.Provider>
        </ModelLibraryContext.Provider>
      </SettingsContext.Provider>
    </StatusContext.Provider>
  );
}
