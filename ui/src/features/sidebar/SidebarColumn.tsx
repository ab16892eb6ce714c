import { useRef } from "react";
import { createPortal } from "react-dom";
import { commandClient } from "../../lib/commandClient";
import { useChatTurn } from "../chat";
import { useEngine } from "../engine";
import { useLayout } from "../layout";
import { useProjectEditor } from "../projectEditor";
import { useStatus } from "../status";
import { useTrash } from "../trash";
import { useWorkspace } from "../workspace";
import {
  askRenameChat,
  askRenameProject,
  createNewProject,
  moveChat,
  sendChatToTrash,
  sendProjectToTrash,
  startNewChat,
  type SidebarActionContext,
} from "./actions";
import { RenamePrompt } from "./RenamePrompt";
import { Sidebar, type SidebarActions } from "./Sidebar";
import { useSidebar } from "./useSidebar";

/** The left column wired to the page's state, with the rename prompt it opens. */
export function SidebarColumn() {
  const status = useStatus();
  const workspace = useWorkspace();
  const trash = useTrash();
  const sidebar = useSidebar();
  const layout = useLayout();
  const chatTurn = useChatTurn();
  const engine = useEngine();
  const editor = useProjectEditor();
  const projects = useRef(workspace.projects);
  projects.current = workspace.projects;

  const context: SidebarActionContext = {
    commands: commandClient,
    projects: () => projects.current,
    selectedProjectId: () => workspace.selectedProjectIdRef.current,
    selectedChatId: () => workspace.selectedChatIdRef.current,
    setSelectedProjectId: workspace.setSelectedProjectId,
    setSelectedChatId: workspace.setSelectedChatId,
    setMessages: workspace.setMessages,
    setComposerText: chatTurn.setComposerText,
    loadProjects: workspace.loadProjects,
    loadChats: workspace.loadChats,
    loadTrash: trash.loadTrash,
    setStatus: status.setStatusMessage,
    setError: status.setErrorMessage,
    showError: status.showError,
    closeActionMenu: () => sidebar.setOpenActionMenu(null),
    closeMoveMenu: () => sidebar.setMoveMenuChatId(null),
    knownProject: workspace.knownProject,
    holdProjectSave: editor.holdProjectSave,
    flushProjectSave: editor.flushProjectSave,
    promptName: sidebar.promptName,
  };
  const actions: SidebarActions = {
    createNewProject: () => void createNewProject(context),
    startNewChat: () => startNewChat(context),
    openTrash: () => trash.setTrashOpen(true),
    selectProject: (projectId) => {
      workspace.setSelectedProjectId(projectId);
      layout.setSidebarDrawerOpen(false);
    },
    selectChat: (chatId) => {
      workspace.setSelectedChatId(chatId);
      layout.setSidebarDrawerOpen(false);
    },
    toggleActionMenu: sidebar.toggleActionMenu,
    toggleMoveMenu: sidebar.toggleMoveMenu,
    askRenameProject: (project) => void askRenameProject(context, project),
    sendProjectToTrash: (projectId) => void sendProjectToTrash(context, projectId),
    askRenameChat: (chat) => void askRenameChat(context, chat),
    moveChat: (chat, projectId) => void moveChat(context, chat, projectId),
    sendChatToTrash: (chatId) => void sendChatToTrash(context, chatId),
    setSearchText: workspace.setSearchText,
    closeDrawer: layout.closeDrawers,
  };

  return (
    <>
      <Sidebar
        visibleStatus={status.visibleStatus}
        errorMessage={status.errorMessage}
        engineState={engine.engineState}
        projects={workspace.projects}
        filteredProjects={workspace.filteredProjects}
        selectedProjectId={workspace.selectedProjectId}
        selectedProject={workspace.selectedProject}
        chats={workspace.chats}
        filteredChats={workspace.filteredChats}
        selectedChatId={workspace.selectedChatId}
        messageCount={workspace.messages.length}
        projectSaveState={editor.projectSaveState}
        projectSaving={editor.projectSaving}
        searchText={workspace.searchText}
        trashCount={trash.trashCount}
        openActionMenu={sidebar.openActionMenu}
        moveMenuChatId={sidebar.moveMenuChatId}
        actions={actions}
      />
      {/* Over the whole window, not inside the column: a drawer that slides is a frame of its own
          for fixed elements. */}
      {sidebar.renamePrompt
        ? createPortal(
            <RenamePrompt
              key={sidebar.renamePrompt.key}
              label={sidebar.renamePrompt.label}
              initialValue={sidebar.renamePrompt.value}
              onAccept={(value) => sidebar.answerRenamePrompt(value)}
              onCancel={() => sidebar.answerRenamePrompt(null)}
            />,
            document.body,
          )
        : null}
    </>
  );
}
