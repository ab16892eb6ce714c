import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TrashDialog } from "./TrashDialog";

const handlers = () => ({ onClose: vi.fn(), onDeleteProject: vi.fn(), onDeleteChat: vi.fn(), onClearTrash: vi.fn() });

describe("TrashDialog", () => {
  it("shows both empty texts and cannot be emptied when there is nothing", () => {
    render(<TrashDialog trashContents={{ projects: [], chats: [] }} trashCount={0} trashLoading={false} trashEmptying={false} {...handlers()} />);
    expect(screen.getByText("Proyectos (0)")).toBeInTheDocument();
    expect(screen.getByText("No hay proyectos en la papelera.")).toBeInTheDocument();
    expect(screen.getByText("No hay chats sueltos en la papelera.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Vaciar papelera" })).toBeDisabled();
  });

  it("shows the loading text in both columns", () => {
    render(<TrashDialog trashContents={{ projects: [], chats: [] }} trashCount={2} trashLoading trashEmptying {...handlers()} />);
    expect(screen.getAllByText("Cargando papelera...")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Vaciando..." })).toBeDisabled();
  });

  it("lists the cards and deletes the one pressed", () => {
    const on = handlers();
    render(
      <TrashDialog
        trashContents={{
          projects: [{ id: 3, name: "Viejo", trashedAt: "2026-05-01 10:00:00", chatCount: 3 }],
          chats: [{ id: 8, projectId: 1, projectName: "Plan", title: "Suelto", trashedAt: "2026-05-02 09:00:00", messageCount: 1 }],
        }}
        trashCount={2}
        trashLoading={false}
        trashEmptying={false}
        {...on}
      />,
    );
    expect(screen.getByText("3 chats dentro de este proyecto")).toBeInTheDocument();
    expect(screen.getByText("Proyecto original: Plan")).toBeInTheDocument();
    expect(screen.getByText("En papelera desde 2026-05-01 10:00:00")).toBeInTheDocument();
    const [deleteProject, deleteChat] = screen.getAllByRole("button", { name: "Eliminar definitivo" });
    fireEvent.click(deleteProject);
    fireEvent.click(deleteChat);
    fireEvent.click(screen.getByRole("button", { name: "Vaciar papelera" }));
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect([on.onDeleteProject.mock.calls, on.onDeleteChat.mock.calls]).toEqual([[[3]], [[8]]]);
    expect(on.onClearTrash).toHaveBeenCalledOnce();
    expect(on.onClose).toHaveBeenCalledOnce();
  });
});
