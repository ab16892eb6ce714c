import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Chat, Project } from "../../lib/types";
import { RenamePrompt } from "./RenamePrompt";
import { Sidebar, type SidebarActions, type SidebarProps } from "./Sidebar";

const project = (id: number, name: string, memory = "") => ({ id, name, memory, systemPrompt: "" }) as Project;
const chat = (id: number, title: string, messageCount: number) => ({ id, projectId: 1, title, messageCount }) as Chat;

function renderSidebar(overrides: Partial<SidebarProps> = {}) {
  const actions = Object.fromEntries(
    [
      "createNewProject", "startNewChat", "openTrash", "selectProject", "selectChat", "toggleActionMenu",
      "toggleMoveMenu", "askRenameProject", "sendProjectToTrash", "askRenameChat", "moveChat", "sendChatToTrash",
      "setSearchText",
    ].map((name) => [name, vi.fn()]),
  ) as unknown as SidebarActions;
  const projects = [project(1, "Plan", "  "), project(2, "Recetas")];
  const chats = [chat(4, "Notas", 1), chat(5, "Ideas", 12)];
  const props: SidebarProps = {
    visibleStatus: null, errorMessage: null, engineState: "stopped", projects, filteredProjects: projects,
    selectedProjectId: 1, selectedProject: projects[0], chats, filteredChats: chats, selectedChatId: 4,
    messageCount: 3, projectSaveState: "saved", projectSaving: false, searchText: "", trashCount: 0,
    openActionMenu: null, moveMenuChatId: null, actions, ...overrides,
  };
  render(<Sidebar {...props} />);
  return actions;
}

describe("Sidebar", () => {
  it("shows the rows with their memory and counts, the counters and no badges", () => {
    renderSidebar();
    const rows = screen.getAllByTestId("project-row");
    expect(rows[0]).toHaveTextContent("Memoria activa"); // blanks count as memory
    expect(rows[1]).toHaveTextContent("Sin memoria reutilizable");
    expect(screen.getAllByTestId("chat-row")[0]).toHaveTextContent("1 mensajes");
    expect(screen.getByTestId("workspace-name")).toHaveTextContent("Plan");
    expect(screen.getByTestId("counter-chats")).toHaveTextContent("2");
    expect(screen.getByTestId("counter-mensajes")).toHaveTextContent("3");
    expect(screen.queryByTestId("trash-badge")).toBeNull();
    expect(screen.queryByTestId("save-badge")).toBeNull();
  });

  it("shows the empty state with no project", () => {
    renderSidebar({ projects: [], filteredProjects: [], selectedProjectId: null, selectedProject: null, chats: [], filteredChats: [], trashCount: 3 });
    expect(screen.getByTestId("workspace-name")).toHaveTextContent("Sin proyecto");
    expect(screen.getByText("No hay chats para mostrar todavia.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Chat" })).toBeDisabled();
    expect(screen.getByTestId("trash-badge")).toHaveTextContent("3");
  });

  it("opens the chat menu with its target list and calls the actions with the row", () => {
    const actions = renderSidebar({
      openActionMenu: { type: "chat", id: 5, surface: "sidebar" },
      moveMenuChatId: 5,
      projectSaveState: "error",
    });
    expect(screen.getByTestId("save-badge")).toHaveTextContent("Nombre requerido");
    const targets = screen.getByTestId("move-targets");
    fireEvent.click(within(targets).getByRole("button", { name: "Recetas" }));
    expect(actions.moveChat).toHaveBeenCalledWith(expect.objectContaining({ id: 5 }), 2);
    fireEvent.click(screen.getByRole("menuitem", { name: "Mover a papelera" }));
    expect(actions.sendChatToTrash).toHaveBeenCalledWith(5);
    fireEvent.click(screen.getAllByTitle("Acciones del proyecto")[1]);
    expect(actions.toggleActionMenu).toHaveBeenCalledWith({ type: "project", id: 2, surface: "sidebar" });
  });

  it("says when no other project can take the chat", () => {
    renderSidebar({
      projects: [project(1, "Plan")],
      filteredProjects: [project(1, "Plan")],
      openActionMenu: { type: "chat", id: 4, surface: "sidebar" },
      moveMenuChatId: 4,
    });
    expect(screen.getByTestId("move-targets")).toHaveTextContent("No hay otros proyectos disponibles.");
  });
});

describe("RenamePrompt", () => {
  it("starts focused on the current name and accepts with Enter", async () => {
    const onAccept = vi.fn();
    render(<RenamePrompt label="Nuevo nombre del chat" initialValue="Notas" onAccept={onAccept} onCancel={vi.fn()} />);
    const field = screen.getByRole("textbox", { name: "Nuevo nombre del chat" });
    expect(field).toHaveFocus();
    expect(field).toHaveValue("Notas");
    await userEvent.keyboard("Ideas {Enter}");
    expect(onAccept).toHaveBeenCalledWith("Ideas ");
  });

  it("cancels with Escape and with its button", async () => {
    const onCancel = vi.fn();
    render(<RenamePrompt label="Nuevo nombre del proyecto" initialValue="Plan" onAccept={vi.fn()} onCancel={onCancel} />);
    await userEvent.keyboard("{Escape}");
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });
});
