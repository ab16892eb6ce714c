import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../App";
import { deferred } from "../../test/fakeShell";
import { chat, installServer, installStore, project } from "../../test/fakeWorkspace";
import { memoryNotAppliedText, memoryUpdatedText } from "./memory";
import { preparePageTests } from "../../test/pageTestSetup";

// The project editor's delayed save against the other writers of a project: "Actualizar memoria"
// and "Editar nombre" from the row menu. Time is fake (and also runs on its own), so a test says
// whether an answer comes before or after the editor's 700 ms pause.

const memoryField = () => screen.getByLabelText("Memoria reutilizable");
const nameField = () => screen.getByLabelText("Nombre");
const memoryButton = () => screen.getByRole("button", { name: /Actualizar memoria|Actualizando/ });
const statusBox = () => screen.queryByTestId("status-box");
const rowNamed = (name: string) => screen.getAllByTestId("project-row").find((row) => row.textContent?.startsWith(name))!;
const selectedProjectName = () => screen.getByTestId("workspace-name").textContent;

/** Plan (memory "- vieja", one chat where the user gave a name) and Otro (its own memory). */
function twoProjects() {
  return installStore({
    projects: [project(1, "Plan", "- vieja"), project(2, "Otro", "- de otro")],
    chats: [chat(10, 1, "Charla"), chat(20, 2, "Aparte")],
    messages: [
      { id: 1, chatId: 10, role: "user", content: "me llamo ana", createdAt: "t" },
      { id: 2, chatId: 20, role: "user", content: "otra cosa", createdAt: "t" },
    ],
  });
}

async function startEditor(engine: boolean) {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  if (engine) {
    await user.click(screen.getByTestId("engine-button"));
    await waitFor(() => expect(screen.getByTestId("engine-badge")).toHaveTextContent("Motor activo"));
  }
  await user.click(screen.getByText("Configuración del Proyecto"));
  await waitFor(() => expect(screen.getAllByTestId("message-user").map((row) => row.textContent)).toEqual(["me llamo ana"]));
  return user;
}

const pause = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

// Each test drives the whole page through many steps; a loaded machine may take a while.
vi.setConfig({ testTimeout: 120_000 });

preparePageTests();

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

describe("Actualizar memoria with an edit waiting for its save", () => {
  it.each([
    { answer: "before the editor's pause ends", wait: 0 },
    { answer: "after the editor's pause", wait: 1500 },
  ])("the answer comes $answer: the model's memory stays stored and shown", async ({ wait }) => {
    const store = twoProjects();
    const server = installServer();
    const user = await startEditor(true);
    fireEvent.change(memoryField(), { target: { value: "- vieja\n- escrita a mano" } });
    await user.click(memoryButton());

    await waitFor(() => expect(server.requests).toHaveLength(1));
    const asked = (server.requests[0].body.messages as { content: string }[])[1].content;
    expect(asked).toContain("Memoria previa:\n- vieja\n- escrita a mano\n\n");
    // The waiting edit was stored before the request.
    expect(store.shell.argsOf("update_project").map((args) => args?.memory)).toEqual(["- vieja\n- escrita a mano"]);
    await pause(wait);
    // The system prompt typed while the model works is the user's too: it is stored and stays.
    fireEvent.change(screen.getByLabelText("System prompt"), { target: { value: "Se breve." } });
    await act(async () => {
      server.send("- El usuario se llama Ana.\n- escrita a mano");
      server.end();
    });
    await waitFor(() => expect(statusBox()).toHaveTextContent(memoryUpdatedText));
    await pause(3000);
    const stored = store.projects.find((entry) => entry.id === 1)!;
    expect(stored).toMatchObject({ memory: "- El usuario se llama Ana.\n- escrita a mano", systemPrompt: "Se breve." });
    expect(memoryField()).toHaveValue("- El usuario se llama Ana.\n- escrita a mano");
    expect(screen.queryByTestId("save-badge")).toBeNull();
    expect(store.shell.argsOf("update_project").at(-1)).toMatchObject({ memory: "- El usuario se llama Ana.\n- escrita a mano" });
  });

  it.each([
    { answer: "a blank answer", text: "  " },
    { answer: "the model's memory", text: "- El usuario se llama Ana." },
  ])("memory typed while the model works stays whole and stored; $answer is not applied", async ({ text }) => {
    const store = twoProjects();
    const server = installServer();
    const user = await startEditor(true);
    await user.click(memoryButton());
    await waitFor(() => expect(server.requests).toHaveLength(1));
    fireEvent.change(memoryField(), { target: { value: "- vieja\n- durante" } });
    await act(async () => {
      server.send(text);
      server.end();
    });
    await waitFor(() => expect(statusBox()).toHaveTextContent(memoryNotAppliedText));
    // Typing goes on after the update ended: nothing is put in between.
    fireEvent.change(memoryField(), { target: { value: "- vieja\n- durante y despues" } });
    await pause(3000);
    expect(store.shell.argsOf("update_project").map((args) => args?.memory)).toEqual([
      "- vieja\n- durante",
      "- vieja\n- durante y despues",
    ]);
    expect(memoryField()).toHaveValue("- vieja\n- durante y despues");
    expect(screen.getByRole("button", { name: "Actualizar memoria" })).toBeEnabled();
  });
});

describe("clicks while a memory update waits", () => {
  // The update of "Plan" waits at one step while the user opens "Otro" or trashes "Plan", then
  // types in Otro's system prompt. The update stores Plan's memory and leaves the user where they
  // are: Otro stays open with its own chat, and its editor keeps what was typed in it.
  it.each([
    { step: "storing the waiting edit", command: "update_project", call: 1, act: "open" },
    { step: "the model's answer", command: null, call: 0, act: "open" },
    { step: "storing the memory", command: "update_project", call: 2, act: "open" },
    { step: "the reload", command: "list_projects", call: 1, act: "open" },
    { step: "storing the waiting edit", command: "update_project", call: 1, act: "trash" },
    { step: "the model's answer", command: null, call: 0, act: "trash" },
    { step: "storing the memory", command: "update_project", call: 2, act: "trash" },
    { step: "the reload", command: "list_projects", call: 1, act: "trash" },
  ])("$act during $step", async ({ command, call, act: action }) => {
    const store = twoProjects();
    const server = installServer();
    const user = await startEditor(true);
    fireEvent.change(memoryField(), { target: { value: "- vieja\n- a mano" } });

    let release = () => {};
    let reached: Promise<unknown> = Promise.resolve();
    if (command) {
      const original = store.shell.handlers[command];
      let calls = 0;
      const gate = deferred<void>();
      const arrived = deferred<void>();
      store.shell.handlers[command] = async (args) => {
        calls += 1;
        if (calls === call) {
          arrived.resolve();
          await gate.promise;
        }
        return original(args);
      };
      release = () => gate.resolve();
      reached = arrived.promise;
      server.answerWith("- Hecho nuevo");
    }
    await user.click(memoryButton());
    await reached;
    if (!command) await waitFor(() => expect(server.requests).toHaveLength(1));

    if (action === "open") {
      await user.click(within(rowNamed("Otro")).getAllByRole("button")[0]);
    } else {
      await user.click(within(rowNamed("Plan")).getByTitle("Acciones del proyecto"));
      await user.click(screen.getByRole("menuitem", { name: "Mover a papelera" }));
    }
    await waitFor(() => expect(selectedProjectName()).toBe("Otro"));
    await waitFor(() => expect(screen.getAllByTestId("message-user").map((row) => row.textContent)).toEqual(["otra cosa"]));
    // Typed in Otro just before the update ends: its save is still waiting when Plan is stored.
    fireEvent.change(screen.getByLabelText("System prompt"), { target: { value: "Escrito en Otro" } });
    release();
    if (!command) {
      await act(async () => {
        server.send("- Hecho nuevo");
        server.end();
      });
    }
    await waitFor(() => expect(statusBox()).toHaveTextContent(memoryUpdatedText));
    expect(selectedProjectName()).toBe("Otro");
    await pause(3000);

    const plan = store.projects.find((entry) => entry.id === 1)!;
    expect(plan).toMatchObject({ name: "Plan", memory: "- Hecho nuevo" });
    expect(store.projects.find((entry) => entry.id === 2)).toMatchObject({
      name: "Otro",
      systemPrompt: "Escrito en Otro",
      memory: "- de otro",
    });
    expect(store.trashedProjects.has(1)).toBe(action === "trash");
    expect(selectedProjectName()).toBe("Otro");
    expect(memoryField()).toHaveValue("- de otro");
    expect(screen.getByLabelText("System prompt")).toHaveValue("Escrito en Otro");
    expect(screen.getAllByTestId("message-user").map((row) => row.textContent)).toEqual(["otra cosa"]);
    expect(screen.queryByTestId("error-box")).toBeNull();
  });

  it("an update that ends while its project is open shows the new memory there", async () => {
    const store = twoProjects();
    const server = installServer();
    const user = await startEditor(true);
    server.answerWith("- Hecho nuevo");
    await user.click(memoryButton());
    await waitFor(() => expect(statusBox()).toHaveTextContent(memoryUpdatedText));
    expect(store.projects.find((entry) => entry.id === 1)!.memory).toBe("- Hecho nuevo");
    expect(selectedProjectName()).toBe("Plan");
    await waitFor(() => expect(memoryField()).toHaveValue("- Hecho nuevo"));
    expect(within(rowNamed("Plan")).getByText("Memoria activa")).toBeInTheDocument();
  });
});

describe("Editar nombre from the row menu with a name waiting for its save", () => {
  it.each([
    { accepted: "before the editor's pause ends", wait: 0 },
    { accepted: "after the editor's pause", wait: 1500 },
  ])("the menu's name, accepted $accepted, stays stored and shown", async ({ wait }) => {
    const store = twoProjects();
    const user = await startEditor(false);
    fireEvent.change(nameField(), { target: { value: "Nombre escrito" } });
    fireEvent.change(screen.getByLabelText("System prompt"), { target: { value: "Se breve." } });
    await user.click(within(rowNamed("Plan")).getByTitle("Acciones del proyecto"));
    await user.click(screen.getByRole("menuitem", { name: "Editar nombre" }));
    const field = screen.getByRole("textbox", { name: "Nuevo nombre del proyecto" });
    await pause(wait);
    await user.clear(field);
    await user.type(field, "Nombre del menu{Enter}");

    await waitFor(() => expect(statusBox()).toHaveTextContent("Proyecto renombrado."));
    await pause(3000);
    expect(store.projects.find((entry) => entry.id === 1)).toMatchObject({ name: "Nombre del menu", systemPrompt: "Se breve." });
    expect(nameField()).toHaveValue("Nombre del menu");
    expect(screen.getByLabelText("System prompt")).toHaveValue("Se breve.");
    expect(selectedProjectName()).toBe("Nombre del menu");
    expect(screen.queryByTestId("save-badge")).toBeNull();
    expect(store.shell.argsOf("update_project").at(-1)).toMatchObject({ name: "Nombre del menu" });
  });

  it("a name typed while the rename is being stored is the later action and wins", async () => {
    const store = twoProjects();
    const user = await startEditor(false);
    const held = store.holdNext("update_project");
    await user.click(within(rowNamed("Plan")).getByTitle("Acciones del proyecto"));
    await user.click(screen.getByRole("menuitem", { name: "Editar nombre" }));
    await user.type(screen.getByRole("textbox", { name: "Nuevo nombre del proyecto" }), " del menu{Enter}");
    await held.reached;
    fireEvent.change(nameField(), { target: { value: "Escrito despues" } });
    held.release();
    await waitFor(() => expect(statusBox()).toHaveTextContent("Proyecto renombrado."));
    await pause(3000);
    expect(store.projects.find((entry) => entry.id === 1)!.name).toBe("Escrito despues");
    expect(nameField()).toHaveValue("Escrito despues");
    expect(store.shell.argsOf("update_project").map((args) => args?.name)).toEqual(["Plan del menu", "Escrito despues"]);
  });
});

describe("closing the window", () => {
  it.each([
    { field: "System prompt", value: "Escrito al cerrar" },
    { field: "Memoria reutilizable", value: "- escrita al cerrar" },
  ])("stores the $field typed within the editor's pause before the window goes", async ({ field, value }) => {
    const store = twoProjects();
    await startEditor(false);
    const held = store.holdNext("update_project");
    fireEvent.change(screen.getByLabelText(field), { target: { value } });
    let closed = false;
    const closing = store.shell.windowClosing().then(() => (closed = true));
    await held.reached;
    // The window waits for the store's answer.
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(closed).toBe(false);
    held.release();
    await act(async () => closing);
    const stored = store.projects.find((entry) => entry.id === 1)!;
    expect(field === "System prompt" ? stored.systemPrompt : stored.memory).toBe(value);
    expect(store.shell.argsOf("update_project")).toHaveLength(1);
  });
});
