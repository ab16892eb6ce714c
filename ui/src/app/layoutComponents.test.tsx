import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SlidersHorizontal } from "lucide-react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { CollapsibleSection } from "../components/CollapsibleSection";
import { InfoDialog } from "../components/InfoDialog";
import type { InfoDialogId } from "../lib/types";
import { WelcomePanel } from "../components/WelcomePanel";
import { ColumnsFrame, type ColumnsFrameProps } from "./ColumnsFrame";

function renderFrame(overrides: Partial<ColumnsFrameProps> = {}) {
  const props: ColumnsFrameProps = {
    sidebarWidth: 272,
    inspectorWidth: 340,
    narrow: false,
    sidebarDrawerOpen: false,
    inspectorDrawerOpen: false,
    onHandleMouseDown: vi.fn(),
    openSidebarDrawer: vi.fn(),
    openInspectorDrawer: vi.fn(),
    closeDrawers: vi.fn(),
    sidebar: <p>lista</p>,
    centre: <p>mensajes</p>,
    inspectorActions: null,
    inspector: <p>tarjetas</p>,
    ...overrides,
  };
  render(<ColumnsFrame {...props} />);
  return props;
}

describe("ColumnsFrame", () => {
  it("carries the column widths as CSS variables and hands handle presses on", () => {
    const props = renderFrame({ sidebarWidth: 300, inspectorWidth: 411 });
    const root = screen.getByTestId("workspace");
    expect(root.style.getPropertyValue("--sidebar-width")).toBe("300px");
    expect(root.style.getPropertyValue("--inspector-width")).toBe("411px");
    fireEvent.mouseDown(screen.getByTitle("Arrastra para cambiar el ancho del panel derecho"), { clientX: 900 });
    expect(props.onHandleMouseDown).toHaveBeenCalledWith("inspector", expect.objectContaining({ clientX: 900 }));
  });

  it("on a narrow window shows a backdrop only while a drawer is open and keeps closed drawers out of reach", async () => {
    const closed = renderFrame({ narrow: true });
    expect(screen.queryByLabelText("Cerrar paneles")).toBeNull();
    expect(screen.getByTestId("sidebar-column")).toHaveAttribute("inert");
    expect(screen.getByTestId("inspector-column")).toHaveAttribute("inert");
    await userEvent.click(screen.getByRole("button", { name: "Parámetros" }));
    expect(closed.openInspectorDrawer).toHaveBeenCalled();
  });

  it("closes the drawers from the backdrop and from the column's close button", async () => {
    const props = renderFrame({ narrow: true, inspectorDrawerOpen: true });
    expect(screen.getByTestId("inspector-column")).not.toHaveAttribute("inert");
    await userEvent.click(screen.getByLabelText("Cerrar paneles"));
    await userEvent.click(screen.getByTitle("Cerrar panel"));
    expect(props.closeDrawers).toHaveBeenCalledTimes(2);
  });

  it("keeps both columns in reach on a wide window whatever the drawer flags say", () => {
    renderFrame({ sidebarDrawerOpen: true });
    expect(screen.queryByLabelText("Cerrar paneles")).toBeNull();
    expect(screen.getByTestId("sidebar-column")).not.toHaveAttribute("inert");
    expect(screen.getByTestId("inspector-column")).not.toHaveAttribute("inert");
  });
});

describe("CollapsibleSection", () => {
  it("opens and closes from its header and reports the state", async () => {
    function Harness() {
      const [open, setOpen] = useState(false);
      return (
        <CollapsibleSection title="Ajustes del modelo" icon={SlidersHorizontal} expanded={open} onToggle={() => setOpen(!open)}>
          <p>cuerpo</p>
        </CollapsibleSection>
      );
    }
    render(<Harness />);
    const header = screen.getByRole("button", { name: "Ajustes del modelo" });
    expect(header).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByText("cuerpo")).toBeNull();
    await userEvent.click(header);
    expect(header).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("cuerpo")).toBeVisible();
    expect(screen.getByTestId("section-chevron").getAttribute("class")).toContain("rotate-180");
    await userEvent.click(header);
    expect(screen.queryByText("cuerpo")).toBeNull();
  });
});

describe("welcome panel and information dialogs", () => {
  it("opens each dialog and the download page from the welcome panel", async () => {
    const onOpenInfoDialog = vi.fn();
    const onDownload = vi.fn();
    render(<WelcomePanel onOpenInfoDialog={onOpenInfoDialog} onDownload={onDownload} />);
    await userEvent.click(screen.getByRole("button", { name: "Cómo empezar a usar Corvix" }));
    await userEvent.click(screen.getByRole("button", { name: "Privacidad" }));
    await userEvent.click(screen.getByRole("button", { name: "Descargar" }));
    expect(onOpenInfoDialog.mock.calls).toEqual([["gettingStarted"], ["privacy"]]);
    expect(onDownload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["gettingStarted", "Cómo empezar", 6, "Consejo"],
    ["privacy", "Privacidad", 3, "Importante"],
  ] as const)("%s shows its title, cards and note", (dialog: InfoDialogId, title, cards, note) => {
    render(<InfoDialog dialog={dialog} onClose={() => {}} />);
    expect(screen.getByRole("dialog", { name: title })).toBeInTheDocument();
    expect(screen.getAllByTestId("info-card")).toHaveLength(cards);
    expect(screen.getByText(note)).toBeInTheDocument();
  });

  it("closes only through its close button", async () => {
    const onClose = vi.fn();
    render(<InfoDialog dialog="privacy" onClose={onClose} />);
    const dialog = screen.getByRole("dialog");
    await userEvent.click(dialog.parentElement!);
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByTitle("Cerrar"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
