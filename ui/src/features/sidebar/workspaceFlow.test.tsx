import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import type { Project } from "../../lib/types";
import { CommandFailure, installFakeShell } from "../../test/fakeShell";

/** The page over a small in-memory store of projects (newest first) and a trash. */
function startWithProjects(names: string[]) {
  const shell = installFakeShell();
  let projects: Project[] = names.map((name, index) => ({
    id: index + 1,
    name,
    systemPrompt: "",
    memory: "",
    createdAt: "2026-01-01 10:00:00",
    updatedAt: "2026-01-01 10:00:00",
  }));
  const trashed: Project[] = [];
  shell.handlers.list_projects = () => projects.map((project) => ({ ...project }));
  shell.handlers.update_project = (args) => {
    const name = String(args.name).trim();
    if (!name) throw new CommandFailure("El proyecto debe tener un nombre.");
    const index = projects.findIndex((project) => project.id === args.projectId);
    const stored = { ...projects[index], name, systemPrompt: String(args.systemPrompt), memory: String(args.memory) };
    projects = [stored, ...projects.filter((_, i) => i !== index)];
    return { ...stored };
  };
  shell.handlers.trash_project = (args) => {
    trashed.push(...projects.filter((project) => project.id === args.projectId));
    projects = projects.filter((project) => project.id !== args.projectId);
    return "Proyecto movido a la papelera.";
  };
  shell.handlers.get_trash_contents = () => ({
    projects: trashed.map(({ id, name }) => ({ id, name, trashedAt: "2026-01-02 09:00:00", chatCount: 0 })),
    chats: [],
  });
  shell.handlers.empty_trash = () => {
    trashed.length = 0;
    return "Papelera vaciada.";
  };
  render(<App />);
  return { shell, stored: () => projects };
}

const selectedRowName = () =>
  screen.getAllByTestId("project-row").find((row) => row.dataset.selected === "true")?.textContent ?? null;

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.corvixShell;
});

describe("sidebar and project editor in the page", () => {
  it("keeps an edit waiting for its save through a rename from the menu, then stores both", async () => {
    const user = userEvent.setup();
    const { shell, stored } = startWithProjects(["Plan", "Otro"]);
    await screen.findByText("Configuración del Proyecto");
    await waitFor(() => expect(screen.getByTestId("workspace-name")).toHaveTextContent("Plan"));
    await user.click(screen.getByText("Configuración del Proyecto"));

    fireEvent.change(screen.getByLabelText("System prompt"), { target: { value: "Eres breve.\n" } });
    expect(screen.getByTestId("save-badge")).toHaveTextContent("Cambios pendientes");
    await user.click(screen.getAllByTitle("Acciones del proyecto")[0]);
    await user.click(screen.getByRole("menuitem", { name: "Editar nombre" }));
    const field = screen.getByRole("textbox", { name: "Nuevo nombre del proyecto" });
    expect(field).toHaveFocus();
    await user.keyboard("{Control>}a{/Control}Plan A{Enter}");

    await waitFor(() => expect(screen.getByTestId("status-box")).toHaveTextContent("Proyecto renombrado."));
    await waitFor(() => expect(stored()[0]).toMatchObject({ name: "Plan A", systemPrompt: "Eres breve.\n" }));
    await waitFor(() => expect(screen.queryByTestId("save-badge")).toBeNull());
    expect(screen.getByLabelText("System prompt")).toHaveValue("Eres breve.\n");
    expect(screen.getByLabelText("Nombre")).toHaveValue("Plan A");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(shell.argsOf("update_project").at(-1)).toMatchObject({ name: "Plan A", systemPrompt: "Eres breve.\n" });
  });

  it("keeps the typed text and the pending badge when the store refuses a save", async () => {
    const user = userEvent.setup();
    const { shell } = startWithProjects(["Plan"]);
    await screen.findByText("Configuración del Proyecto");
    await waitFor(() => expect(screen.getByTestId("workspace-name")).toHaveTextContent("Plan"));
    await user.click(screen.getByText("Configuración del Proyecto"));
    shell.handlers.update_project = () => {
      throw new CommandFailure("Failed to update project: database is locked");
    };
    fireEvent.change(screen.getByLabelText("Memoria reutilizable"), { target: { value: "- dato" } });
    await waitFor(() => expect(screen.getByTestId("error-box")).toHaveTextContent("Failed to update project: database is locked"));
    expect(screen.getByTestId("save-badge")).toHaveTextContent("Cambios pendientes");
    expect(screen.getByLabelText("Memoria reutilizable")).toHaveValue("- dato");
  });

  it("trashing the open project opens the next one; the trash dialog empties the trash", async () => {
    const user = userEvent.setup();
    startWithProjects(["Uno", "Dos"]);
    await waitFor(() => expect(selectedRowName()).toContain("Uno"));
    await user.click(screen.getAllByTitle("Acciones del proyecto")[0]);
    await user.click(screen.getByRole("menuitem", { name: "Mover a papelera" }));
    await waitFor(() => expect(screen.getByTestId("status-box")).toHaveTextContent("Proyecto movido a la papelera."));
    expect(selectedRowName()).toContain("Dos");
    expect(screen.getByTestId("workspace-name")).toHaveTextContent("Dos");
    expect(screen.getByTestId("trash-badge")).toHaveTextContent("1");

    await user.click(screen.getByTestId("trash-button"));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText("0 chats dentro de este proyecto");
    await user.click(within(dialog).getByRole("button", { name: "Vaciar papelera" }));
    await within(dialog).findByText("No hay proyectos en la papelera.");
    expect(screen.getByTestId("status-box")).toHaveTextContent("Papelera vaciada.");
    expect(screen.queryByTestId("trash-badge")).toBeNull();
    await user.click(within(dialog).getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
