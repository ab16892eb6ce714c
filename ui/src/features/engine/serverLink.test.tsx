import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import App from "../../App";
import { deferred, gguf, installFakeShell, storedDefaults } from "../../test/fakeShell";
import { preparePageTests } from "../../test/pageTestSetup";

const root = "/modelos";
const model = gguf(`${root}/llama.gguf`, 2, root);

/** The bridge with one model, a store that takes any turn, and exit notices the test ends. */
function installEngine() {
  const shell = installFakeShell({
    settings: { ...storedDefaults, modelsDirectory: root, lastModelPath: model.path },
    folders: { [root]: [model] },
  });
  let nextId = 100;
  shell.handlers.create_project = (args) => ({ id: nextId++, name: String(args.name), systemPrompt: "", memory: "", createdAt: "t", updatedAt: "t" });
  shell.handlers.create_chat = (args) => ({ id: nextId++, projectId: Number(args.projectId), title: "Nuevo chat", createdAt: "t", updatedAt: "t", messageCount: 0 });
  shell.handlers.append_message = (args) => ({ id: nextId++, chatId: Number(args.chatId), role: String(args.role), content: String(args.content), createdAt: "t" });
  let started = 0;
  shell.handlers.start_llama_server = () => {
    started += 1;
    return { message: "Servidor iniciado correctamente.", port: 41000 + started, apiKey: `clave-${started}`, serverId: started };
  };
  const exits = new Map<number, ReturnType<typeof deferred<string | null>>>();
  shell.handlers.wait_llama_server_exit = (args) => {
    const exit = deferred<string | null>();
    exits.set(Number(args.serverId), exit);
    return exit.promise;
  };
  const fetchMock = vi.fn(async () => new Response('data: {"choices":[{"delta":{"content":"Hola"}}]}\n\n', { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  return { shell, exits, fetchMock };
}

const badge = () => screen.getByTestId("engine-badge");
const engineButton = () => screen.getByTestId("engine-button");
const composer = () => screen.getByPlaceholderText("Escribe tu mensaje para este proyecto...");
const sendButton = () => screen.getByRole("button", { name: "Enviar" });

async function startApp() {
  const user = userEvent.setup();
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  return user;
}

async function startEngine(user: ReturnType<typeof userEvent.setup>) {
  await user.click(engineButton());
  await waitFor(() => expect(badge()).toHaveTextContent("Motor activo"));
}

preparePageTests();

describe("the running server's link", () => {
  it("a turn goes to the port and with the key that the start answered", async () => {
    const { fetchMock } = installEngine();
    const user = await startApp();
    await startEngine(user);
    await user.type(composer(), "Hola");
    await user.click(sendButton());
    const calls = () => fetchMock.mock.calls as unknown as [string, RequestInit][];
    await waitFor(() => expect(calls().filter(([url]) => url.endsWith("/v1/chat/completions"))).toHaveLength(1));
    // The chat request, and the counting of its prompt before it, go to that server with its key.
    expect(calls().at(-1)![0]).toBe("http://127.0.0.1:41001/v1/chat/completions");
    for (const [url, init] of calls()) {
      expect(url.startsWith("http://127.0.0.1:41001/")).toBe(true);
      expect((init.headers as Record<string, string>).Authorization).toBe("Bearer clave-1");
    }
  });

  it("a server that ends by itself stops the engine with its text, and no turn is sent to it", async () => {
    const { shell, exits, fetchMock } = installEngine();
    const user = await startApp();
    await startEngine(user);
    await waitFor(() => expect(exits.has(1)).toBe(true));

    const ended = "llama-server se detuvo de forma inesperada (codigo: exit code: 137). Inicia el motor de nuevo para seguir conversando.";
    await act(async () => exits.get(1)!.resolve(ended));
    await waitFor(() => expect(badge()).toHaveTextContent("Motor detenido"));
    expect(screen.getByTestId("error-box")).toHaveTextContent(ended);
    expect(engineButton()).toHaveTextContent("Iniciar");
    await user.type(composer(), "Hola{Enter}");
    expect(sendButton()).toBeDisabled();
    expect(fetchMock).not.toHaveBeenCalled();

    // A new start gets a new link; the notice of a stopped server changes nothing.
    await startEngine(user);
    await user.click(engineButton());
    await waitFor(() => expect(badge()).toHaveTextContent("Motor detenido"));
    await act(async () => exits.get(2)!.resolve(null));
    expect(shell.names().filter((name) => name === "start_llama_server")).toHaveLength(2);
    expect(badge()).toHaveTextContent("Motor detenido");
  });
});
