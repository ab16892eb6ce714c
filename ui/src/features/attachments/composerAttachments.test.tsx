import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AttachButton } from "./AttachButton";
import { PendingAttachments } from "./PendingAttachments";
import { fileOf } from "./testFiles";
import { AttachmentsContext, useAttachmentsState, type AttachmentsState } from "./useAttachments";

function renderComposerPieces() {
  const status = { setStatusMessage: vi.fn(), setErrorMessage: vi.fn() };
  const state: { current: AttachmentsState | null } = { current: null };
  function Harness() {
    const attachments = useAttachmentsState(status);
    state.current = attachments;
    return (
      <AttachmentsContext.Provider value={attachments}>
        <PendingAttachments />
        <AttachButton />
      </AttachmentsContext.Provider>
    );
  }
  render(<Harness />);
  return { status, state, input: screen.getByTestId("attachment-input") as HTMLInputElement };
}

describe("composer attachments", () => {
  it("opens the chooser from the paperclip and lists picked files as chips with the hint line", async () => {
    const user = userEvent.setup({ applyAccept: false });
    const { status, input, state } = renderComposerPieces();
    expect(input).toHaveAttribute("accept", "image/*,.txt,.md,.markdown,.rtf,.csv,.json,.log,.pdf,.doc,.docx");
    expect(input.multiple).toBe(true);
    const click = vi.spyOn(input, "click");
    await user.click(screen.getByTitle("Agregar archivos o imagenes"));
    expect(click).toHaveBeenCalled();
    expect(screen.queryByTestId("pending-attachments")).toBeNull();

    await user.upload(input, [fileOf("foto.png", "x", "image/png"), fileOf("informe.pdf", "x")]);
    expect(status.setErrorMessage).toHaveBeenLastCalledWith(null);
    expect(status.setStatusMessage).toHaveBeenLastCalledWith("2 adjuntos listos para enviarse al modelo.");
    expect(input.value).toBe("");
    expect(screen.getByText("Los adjuntos se enviaran con tu siguiente mensaje.")).toBeInTheDocument();

    await user.upload(input, [fileOf("viejo.doc", "x"), fileOf("FOTO.png", "x", "image/png")]);
    const chips = screen.getAllByRole("listitem");
    expect(chips.map((chip) => chip.textContent)).toEqual([
      "Imagenfoto.png",
      "Documentoinforme.pdf",
      "Pendienteviejo.docEl formato .doc aun no tiene extractor local en la app.",
    ]);
    expect(chips.map((chip) => chip.getAttribute("title"))).toEqual([
      "foto.png",
      "informe.pdf",
      "El formato .doc aun no tiene extractor local en la app.",
    ]);
    expect(chips.map((chip) => chip.dataset.warning)).toEqual([undefined, undefined, "true"]);
    expect(status.setStatusMessage).toHaveBeenLastCalledWith(
      "Adjuntos agregados. Ya funcionan imagenes, PDF, DOCX y documentos de texto; aun falta extractor local para: viejo.doc.",
    );
    expect(
      screen.getByText(
        "Las imagenes, PDF, DOCX y documentos de texto ya se envian al modelo. Los adjuntos marcados como Pendiente aun esperan extractor local.",
      ),
    ).toBeInTheDocument();

    await user.click(within(chips[2]).getByTitle("Quitar adjunto"));
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
    expect(screen.getByText("Los adjuntos se enviaran con tu siguiente mensaje.")).toBeInTheDocument();

    // A finished turn removes the attachments it took; one added meanwhile stays.
    const snapshot = state.current!.attachments;
    await user.upload(input, [fileOf("tarde.txt", "x")]);
    act(() => state.current!.removeSentAttachments(snapshot));
    expect(screen.getAllByRole("listitem").map((chip) => chip.getAttribute("title"))).toEqual(["tarde.txt"]);
  });

  it("ignores an empty pick", async () => {
    const { status, input } = renderComposerPieces();
    await userEvent.setup().upload(input, []);
    expect(status.setStatusMessage).not.toHaveBeenCalled();
    expect(screen.queryByTestId("pending-attachments")).toBeNull();
  });
});
