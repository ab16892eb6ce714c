import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import App from "../../App";
import { deferred } from "../../test/fakeShell";
import { chat, installServer, installStore, project, slowTextFile } from "../../test/fakeWorkspace";
import { loadMarkdownRenderer } from "./markdownLoader";
import { preparePageTests } from "../../test/pageTestSetup";

// A chat turn writes only its own chat's conversation: whatever the user opens while it runs shows
// its own messages, and the turn's chat shows the answer whenever it is open.

const composer = () => screen.getByPlaceholderText("Escribe tu mensaje para este proyecto...");
const bubbles = (role: "user" | "assistant") => screen.queryAllByTestId(`message-${role}`).map((row) => row.textContent);
const conversation = () => [...bubbles("user"), ...bubbles("assistant")];
const rowNamed = (testId: "project-row" | "chat-row", name: string) =>
  screen.getAllByTestId(testId).find((row) => row.textContent?.startsWith(name))!;
const openRow = (user: ReturnType<typeof userEvent.setup>, testId: "project-row" | "chat-row", name: string) =>
  user.click(within(rowNamed(testId, name)).getAllByRole("button")[0]);
const selectedRow = (testId: "project-row" | "chat-row") =>
  screen.queryAllByTestId(testId).find((row) => row.dataset.selected === "true")?.textContent ?? null;

async function startWithEngine() {
  const user = userEvent.setup();
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  await user.click(screen.getByTestId("engine-button"));
  await waitFor(() => expect(screen.getByTestId("engine-badge")).toHaveTextContent("Motor activo"));
  return user;
}

/** Two projects: "Uno" with the chats "Turno" and "Otro", "Dos" with the chat "Lejos"; one exchange in each. */
function twoProjects() {
  return installStore({
    projects: [project(1, "Uno"), project(2, "Dos")],
    chats: [chat(10, 1, "Turno"), chat(11, 1, "Otro"), chat(20, 2, "Lejos")],
    messages: [
      { id: 1, chatId: 10, role: "user", content: "antes del turno", createdAt: "t" },
      { id: 2, chatId: 10, role: "assistant", content: "respuesta previa", createdAt: "t" },
      { id: 3, chatId: 11, role: "user", content: "mensaje de otro chat", createdAt: "t" },
      { id: 4, chatId: 20, role: "user", content: "mensaje de otro proyecto", createdAt: "t" },
      { id: 5, chatId: 11, role: "assistant", content: "respuesta de otro chat", createdAt: "t" },
      { id: 6, chatId: 20, role: "assistant", content: "respuesta de otro proyecto", createdAt: "t" },
    ],
  });
}

beforeAll(async () => {
  await loadMarkdownRenderer();
});

// Each test drives the whole page through many steps; a loaded machine may take a while.
vi.setConfig({ testTimeout: 120_000 });

preparePageTests();

describe("opening something else while a document is read", () => {
  it.each([
    { moveTo: "another project", row: "project-row", name: "Dos", shows: ["mensaje de otro proyecto", "respuesta de otro proyecto"], endsIn: "Lejos" },
    { moveTo: "another chat", row: "chat-row", name: "Otro", shows: ["mensaje de otro chat", "respuesta de otro chat"], endsIn: "Turno" },
  ] as const)("$moveTo keeps its own conversation; the next turn there sends its own history", async ({ row, name, shows, endsIn }) => {
    const store = twoProjects();
    const server = installServer();
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno"]));
    const document = slowTextFile("notas.txt", "contenido del documento");
    await user.upload(screen.getByTestId("attachment-input"), document.file);
    await user.type(composer(), "pregunta del turno{Enter}");
    await document.reached;

    await openRow(user, row, name);
    await waitFor(() => expect(conversation()).toEqual(shows));
    // The sent text stays in the composer until the document is read; what the user types to it
    // meanwhile is theirs and stays.
    await user.type(composer(), " y algo mas");
    expect(composer()).toHaveValue("pregunta del turno y algo mas");
    await act(async () => document.release());
    await waitFor(() => expect(server.requests).toHaveLength(1));
    await act(async () => server.send("la respuesta "));
    expect(conversation()).toEqual(shows);
    await act(async () => {
      server.send("completa");
      server.end();
    });
    await waitFor(() => expect(store.contentsOf(10)).toHaveLength(4));
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    expect(store.contentsOf(10).slice(2)).toEqual([expect.stringMatching(/^pregunta del turno\n/), "la respuesta completa"]);
    // Another chat of the turn's project: the end of the turn opens the turn's chat again.
    await waitFor(() => expect(selectedRow("chat-row")).toMatch(new RegExp(`^${endsIn}`)));
    expect(composer()).toHaveValue("pregunta del turno y algo mas");
    await user.clear(composer());
    if (endsIn !== "Turno") {
      expect(conversation()).toEqual(shows);
      await user.type(composer(), "siguiente{Enter}");
      await waitFor(() => expect(server.requests).toHaveLength(2));
      const sent = (server.requests[1].body.messages as { role: string; content: string }[]).slice(1);
      expect(sent).toEqual([
        { role: "user", content: "mensaje de otro proyecto" },
        { role: "assistant", content: "respuesta de otro proyecto" },
        { role: "user", content: "siguiente" },
      ]);
    } else {
      await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "la respuesta completa"]));
    }
  });
});

describe("a turn sent while the open chat's messages are still loading", () => {
  it("sends that chat's own history, read from the store", async () => {
    const store = twoProjects();
    const server = installServer();
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno"]));
    const load = store.holdNext("get_chat_messages");
    await openRow(user, "chat-row", "Otro");
    await load.reached;
    expect(conversation()).toEqual(["antes del turno", "respuesta previa"]);
    await user.type(composer(), "rapido{Enter}");
    await waitFor(() => expect(server.requests).toHaveLength(1));
    expect((server.requests[0].body.messages as { content: string }[]).slice(1).map((m) => m.content)).toEqual([
      "mensaje de otro chat",
      "respuesta de otro chat",
      "rapido",
    ]);
    load.release();
    await act(async () => {
      server.send("ok");
      server.end();
    });
    await waitFor(() => expect(store.contentsOf(11)).toEqual(["mensaje de otro chat", "respuesta de otro chat", "rapido", "ok"]));
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro chat", "rapido", "respuesta de otro chat", "ok"]));
  });
});

describe("coming back to the turn's chat while the answer streams", () => {
  it("shows Pensando..., then the answer as it grows, then the stored answer", async () => {
    const store = twoProjects();
    const server = installServer();
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno"]));
    await user.type(composer(), "pregunta{Enter}");
    await waitFor(() => expect(server.open).toBe(true));

    await openRow(user, "chat-row", "Otro");
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro chat", "respuesta de otro chat"]));
    await openRow(user, "chat-row", "Turno");
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "Pensando..."]));
    expect(bubbles("user")).toEqual(["antes del turno", "pregunta"]);

    await act(async () => server.send("primera "));
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "primera"]));
    // Away from another project while pieces arrive, then back.
    await openRow(user, "project-row", "Dos");
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro proyecto", "respuesta de otro proyecto"]));
    await act(async () => server.send("parte "));
    await openRow(user, "project-row", "Uno");
    await waitFor(() => expect(selectedRow("chat-row")).toMatch(/^Turno/));
    await openRow(user, "chat-row", "Turno");
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "primera parte"]));
    await act(async () => server.send("final"));
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "primera parte final"]));
    await act(async () => server.end());
    await waitFor(() => expect(store.contentsOf(10)).toEqual(["antes del turno", "respuesta previa", "pregunta", "primera parte final"]));
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    expect(bubbles("assistant")).toEqual(["respuesta previa", "primera parte final"]);
    expect(screen.getByTestId("counter-mensajes")).toHaveTextContent("4");
  });

  it("a stopped answer's marker shows in its chat, and goes once the chat is loaded again", async () => {
    twoProjects();
    const server = installServer();
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno"]));
    await user.type(composer(), "pregunta{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await openRow(user, "chat-row", "Otro");
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro chat", "respuesta de otro chat"]));
    await openRow(user, "chat-row", "Turno");
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "Pensando..."]));
    await user.click(screen.getByTitle("Detener generacion"));
    await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "Generacion detenida."]));
    await openRow(user, "chat-row", "Otro");
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro chat", "respuesta de otro chat"]));
    await openRow(user, "chat-row", "Turno");
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno", "pregunta"]));
    expect(bubbles("assistant")).toEqual(["respuesta previa"]);
  });
});

describe("clicks during every wait of a first turn", () => {
  // The first turn creates its project and chat; while each command or read waits, the user makes
  // a project of their own with "Proyecto". That project stays open with its empty conversation,
  // and the turn ends stored in its own chat.
  it.each([
    { wait: "create_project", at: 1 },
    { wait: "list_projects", at: 1 },
    { wait: "create_chat", at: 1 },
    { wait: "get_chat_messages", at: 1 },
    { wait: "list_chats", at: 2 },
    { wait: "document", at: 1 },
    { wait: "append_message", at: 1 },
    { wait: "stream", at: 1 },
    { wait: "append_message", at: 2, answered: true },
    { wait: "list_chats", at: 3, answered: true },
  ])("while $wait ($at) waits", async ({ wait, at, answered }) => {
    const store = installStore();
    const server = installServer();
    const user = await startWithEngine();
    const document = slowTextFile("notas.txt", "contenido");
    await user.upload(screen.getByTestId("attachment-input"), document.file);

    // Holds the `at`-th call of the command counted from the turn's start.
    let held: { reached: Promise<void>; release: () => void } | null = null;
    if (wait !== "document" && wait !== "stream") {
      const original = store.shell.handlers[wait];
      let calls = 0;
      const gate = { reached: deferred<void>(), release: deferred<void>() };
      held = { reached: gate.reached.promise, release: () => gate.release.resolve() };
      store.shell.handlers[wait] = async (args) => {
        calls += 1;
        if (calls === at) {
          gate.reached.resolve();
          await gate.release.promise;
        }
        return original(args);
      };
    }
    if (wait !== "document") document.release();
    await user.type(composer(), "primera pregunta{Enter}");
    if (answered) {
      await waitFor(() => expect(server.open).toBe(true));
      await act(async () => {
        server.send("respuesta");
        server.end();
      });
    }
    if (held) await held.reached;
    else if (wait === "document") await document.reached;
    else await waitFor(() => expect(server.open).toBe(true));

    await user.click(screen.getByRole("button", { name: "Proyecto" }));
    await waitFor(() => expect(screen.getByTestId("status-box")).toHaveTextContent("Proyecto creado."));
    held?.release();
    if (wait === "document") document.release();
    if (!answered) {
      await waitFor(() => expect(server.open).toBe(true));
      await act(async () => {
        server.send("respuesta");
        server.end();
      });
    }
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    await waitFor(() => expect(store.messages.map((m) => m.role)).toEqual(["user", "assistant"]));

    const turnChat = store.chats.find((entry) => entry.id === store.messages[0].chatId)!;
    const turnProject = store.projects.find((entry) => entry.id === turnChat.projectId)!;
    const userProject = store.projects.find((entry) => entry.id !== turnProject.id)!;
    expect(turnProject.name).toBe("Proyecto 1");
    expect(store.projects).toHaveLength(2);
    expect(store.chats).toHaveLength(1);
    // The user's project is open (its name may repeat the turn's: names need not be unique).
    expect(screen.getByTestId("workspace-name")).toHaveTextContent(userProject.name);
    expect(conversation()).toEqual([]);
    expect(screen.queryAllByTestId("chat-row")).toHaveLength(0);
    expect(screen.queryByTestId("error-box")).toBeNull();
  });
});

describe("the turn's chat trashed or moved while the answer streams", () => {
  it.each([
    { action: "Mover a papelera", target: null },
    { action: "Mover a proyecto", target: "Dos" },
  ])("$action: the answer is stored in its chat, the view shows the chat now open", async ({ action, target }) => {
    const store = twoProjects();
    const server = installServer();
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toEqual(["antes del turno"]));
    await user.type(composer(), "pregunta{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => server.send("a medias "));

    await user.click(within(rowNamed("chat-row", "Turno")).getByTitle("Acciones del chat"));
    await user.click(screen.getByRole("menuitem", { name: action }));
    if (target) await user.click(within(screen.getByTestId("move-targets")).getByRole("button", { name: target }));
    await waitFor(() => expect(selectedRow("chat-row")).toMatch(/^Otro/));
    await waitFor(() => expect(conversation()).toEqual(["mensaje de otro chat", "respuesta de otro chat"]));
    await act(async () => {
      server.send("y entera");
      server.end();
    });
    await waitFor(() => expect(store.contentsOf(10)).toHaveLength(4));
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    expect(store.contentsOf(10).slice(2)).toEqual(["pregunta", "a medias y entera"]);
    expect(selectedRow("chat-row")).toMatch(/^Otro/);
    expect(conversation()).toEqual(["mensaje de otro chat", "respuesta de otro chat"]);
    expect(store.trashedChats.has(10)).toBe(target === null);
    expect(store.chats.find((entry) => entry.id === 10)!.projectId).toBe(target ? 2 : 1);
    if (target) {
      // The moved chat shows its stored conversation in its new project.
      await openRow(user, "project-row", "Dos");
      await openRow(user, "chat-row", "Turno");
      await waitFor(() => expect(bubbles("assistant")).toEqual(["respuesta previa", "a medias y entera"]));
    }
  });
});
