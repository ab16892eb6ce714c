import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import App from "../App";
import { CommandFailure } from "../test/fakeShell";
import { installStore } from "../test/fakeWorkspace";
import { preparePageTests } from "../test/pageTestSetup";

// At the window's default size the status and error boxes sit in the closed left drawer.

const initialWidth = window.innerWidth;
const startFailure = "llama-server termino antes de quedar listo (codigo: exit code: 1).";

preparePageTests();

afterEach(() => {
  window.innerWidth = initialWidth;
});

async function openPage(width: number) {
  window.innerWidth = width;
  const store = installStore();
  store.shell.handlers.start_llama_server = () => {
    throw new CommandFailure(startFailure);
  };
  const user = userEvent.setup();
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  return user;
}

const sidebarOpen = () => !screen.getByTestId("sidebar-column").hasAttribute("inert");
const inspectorOpen = () => !screen.getByTestId("inspector-column").hasAttribute("inert");

describe("a new text of the boxes on a narrow window", () => {
  it("an error opens the left drawer, every time; a status marks its button until it is opened", async () => {
    const user = await openPage(800);
    await user.click(screen.getByRole("button", { name: "Parámetros" }));
    expect(inspectorOpen()).toBe(true);
    await user.click(screen.getByTestId("engine-button"));
    await waitFor(() => expect(sidebarOpen()).toBe(true));
    expect(inspectorOpen()).toBe(false);
    expect(screen.getByTestId("error-box")).toHaveTextContent(startFailure);

    // The same text again is a new failure too.
    await user.click(screen.getByLabelText("Cerrar paneles"));
    await user.click(screen.getByRole("button", { name: "Parámetros" }));
    await user.click(screen.getByTestId("engine-button"));
    await waitFor(() => expect(sidebarOpen()).toBe(true));

    await user.click(screen.getByLabelText("Cerrar paneles"));
    expect(screen.queryByTestId("sidebar-notice")).toBeNull();
    await user.upload(screen.getByTestId("attachment-input"), new File(["x"], "notas.txt", { type: "text/plain" }));
    await waitFor(() => expect(screen.getByTestId("sidebar-notice")).toBeInTheDocument());
    expect(sidebarOpen()).toBe(false);
    await user.click(screen.getByRole("button", { name: /^Workspace/ }));
    expect(screen.getByTestId("status-box")).toHaveTextContent("Adjunto listo para enviarse al modelo.");
    expect(screen.queryByTestId("sidebar-notice")).toBeNull();
  });

  it("on a wide window nothing opens or is marked", async () => {
    const user = await openPage(1280);
    await user.click(screen.getByTestId("engine-button"));
    await waitFor(() => expect(screen.getByTestId("error-box")).toHaveTextContent(startFailure));
    await user.upload(screen.getByTestId("attachment-input"), new File(["x"], "notas.txt", { type: "text/plain" }));
    await waitFor(() => expect(screen.getByTestId("status-box")).toBeInTheDocument());
    expect(screen.queryByLabelText("Cerrar paneles")).toBeNull();
    expect(screen.queryByTestId("sidebar-notice")).toBeNull();
  });
});
