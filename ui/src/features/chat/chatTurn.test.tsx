import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import App from "../../App";
import { CommandFailure, deferred } from "../../test/fakeShell";
import { chat, fakeTemplate, installServer, installStore, project } from "../../test/fakeWorkspace";
import type { Message } from "../../lib/types";
import { loadMarkdownRenderer } from "./markdownLoader";
import { preparePageTests } from "../../test/pageTestSetup";

async function startWithEngine() {
  const user = userEvent.setup();
  render(<App />);
  await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
  await user.click(screen.getByTestId("engine-button"));
  await waitFor(() => expect(screen.getByTestId("engine-badge")).toHaveTextContent("Motor activo"));
  return user;
}

const composer = () => screen.getByPlaceholderText("Escribe tu mensaje para este proyecto...");
const sendButton = () => screen.getByRole("button", { name: "Enviar" });
const errorBox = () => screen.queryByTestId("error-box");
const bubbles = (role: "user" | "assistant") => screen.queryAllByTestId(`message-${role}`).map((row) => row.textContent);

// The page fetches the Markdown renderer right after its first screen, well before the first
// answer; these turns start with it there, as the user's do.
beforeAll(async () => {
  await loadMarkdownRenderer();
});

preparePageTests();

describe("sending a turn", () => {
  it("first use: creates the project and chat, streams the answer, stores both messages", async () => {
    const { shell, messages } = installStore();
    const server = installServer();
    const user = await startWithEngine();

    await user.type(composer(), "Hola modelo");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    expect(shell.argsOf("create_project")).toEqual([{ name: "Proyecto 1" }]);
    expect(shell.argsOf("create_chat")).toEqual([{ projectId: 100 }]);
    expect(composer()).toHaveValue("");
    expect(bubbles("assistant")).toEqual(["Pensando..."]);
    expect(screen.getByTitle("Detener generacion")).toBeInTheDocument();

    const { body, init } = server.requests[0];
    expect(server.requests[0].url).toBe("http://127.0.0.1:8080/v1/chat/completions");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer clave-de-prueba");
    expect(Object.keys(body)).toEqual(["messages", "temperature", "top_p", "max_tokens", "stream"]);
    expect(body).toMatchObject({ temperature: 0.7, top_p: 0.95, max_tokens: 640, stream: true });
    const sent = body.messages as { role: string; content: string }[];
    expect(sent.map((entry) => entry.role)).toEqual(["system", "user"]);
    expect(sent[0].content).toContain("MODO DE RESPUESTA\nRapido.");
    expect(sent[1].content).toBe("Hola modelo");

    await act(async () => server.send("Buenas **tardes**"));
    await waitFor(() => expect(screen.getByText("tardes").tagName).toBe("STRONG"));
    await act(async () => server.end());
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    expect(messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "Hola modelo"],
      ["assistant", "Buenas **tardes**"],
    ]);
    expect(screen.getByTestId("status-box")).toHaveTextContent("Proyecto inicial creado automaticamente.");
    expect(shell.argsOf("list_chats").at(-1)).toEqual({ projectId: 100 });
    expect(errorBox()).toBeNull();
  });

  it("a failed project creation stores nothing and keeps the composer", async () => {
    const { shell, messages } = installStore();
    const server = installServer();
    shell.handlers.create_project = () => {
      throw new CommandFailure("Failed to create project: disco lleno");
    };
    const user = await startWithEngine();
    await user.type(composer(), "hola{Enter}");
    await waitFor(() => expect(errorBox()).toHaveTextContent(/^Failed to create project: disco lleno$/));
    await waitFor(() => expect(sendButton()).toBeEnabled());
    expect(composer()).toHaveValue("hola");
    expect(messages).toEqual([]);
    expect(shell.names()).not.toContain("create_chat");
    expect(server.requests).toHaveLength(0);
    expect(bubbles("assistant")).toEqual([]);
  });

  it("Enter sends only with a running engine and something to send; Shift+Enter breaks the line", async () => {
    installStore();
    const server = installServer();
    const user = userEvent.setup();
    render(<App />);
    await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
    await user.type(composer(), "hola{Enter}");
    expect(composer()).toHaveValue("hola");
    expect(sendButton()).toBeDisabled();
    expect(server.requests).toHaveLength(0);

    await user.click(screen.getByTestId("engine-button"));
    await waitFor(() => expect(sendButton()).toBeEnabled());
    await user.clear(composer());
    await user.type(composer(), "   {Enter}");
    expect(sendButton()).toBeDisabled();
    await user.type(composer(), "a{Shift>}{Enter}{/Shift}b");
    expect(composer()).toHaveValue("   a\nb");
    expect(server.requests).toHaveLength(0);
  });

  it("the history window holds a stop marker; the answer of only blanks is stored as [Respuesta vacia]", async () => {
    const { messages } = installStore({ projects: [project(1)], chats: [chat(2, 1)] });
    const server = installServer();
    const user = await startWithEngine();

    await user.type(composer(), "primera{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => server.send("a medias"));
    await user.click(screen.getByTitle("Detener generacion"));
    await waitFor(() => expect(bubbles("assistant")).toEqual(["Generacion detenida."]));
    expect(screen.getByTestId("status-box")).toHaveTextContent("Generacion detenida.");
    expect(errorBox()).toBeNull();
    expect(messages.map((m) => m.content)).toEqual(["primera"]);

    await user.type(composer(), "segunda{Enter}");
    await waitFor(() => expect(server.requests).toHaveLength(2));
    const sent = server.requests[1].body.messages as { role: string; content: string }[];
    expect(sent.slice(1)).toEqual([
      { role: "user", content: "primera" },
      { role: "assistant", content: "Generacion detenida." },
      { role: "user", content: "segunda" },
    ]);
    await act(async () => {
      server.send("  \n ");
      server.end();
    });
    await waitFor(() => expect(bubbles("assistant")).toEqual(["Generacion detenida.", "[Respuesta vacia]"]));
    expect(messages.map((m) => m.content)).toEqual(["primera", "segunda", "[Respuesta vacia]"]);
  });

  it("Detener while the user message is being stored does nothing; the answer is stored", async () => {
    const { shell, messages } = installStore({ projects: [project(1)], chats: [chat(2, 1)] });
    const server = installServer();
    const user = await startWithEngine();
    const gate = deferred<void>();
    const append = shell.handlers.append_message;
    shell.handlers.append_message = async (args) => {
      if (args.role === "user") await gate.promise;
      return append(args);
    };
    await user.type(composer(), "hola{Enter}");
    await user.click(screen.getByTitle("Detener generacion"));
    await act(async () => gate.resolve());
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => {
      server.send("respuesta");
      server.end();
    });
    await waitFor(() => expect(messages.map((m) => m.content)).toEqual(["hola", "respuesta"]));
    expect(screen.queryByTestId("status-box")).toBeNull();
  });
});

describe("a server that answers garbage", () => {
  it("ends the turn with the connection text and the parser's error; the next turn works", async () => {
    const { messages } = installStore({ projects: [project(1)], chats: [chat(2, 1)] });
    const server = installServer();
    const user = await startWithEngine();
    await user.type(composer(), "uno{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => {
      server.send("algo ");
      server.sendRaw("data: {no es json\n\n");
    });
    await waitFor(() => expect(bubbles("assistant")).toEqual(["[Error de conexion: el servidor local no respondio correctamente.]"]));
    expect(errorBox()?.textContent).toMatch(/^SyntaxError: /);
    expect(messages.map((m) => m.content)).toEqual(["uno"]);
    // The turn got no answer: the text is back in the composer.
    expect(composer()).toHaveValue("uno");

    await user.clear(composer());
    await user.type(composer(), "dos{Enter}");
    await waitFor(() => expect(server.requests).toHaveLength(2));
    await act(async () => {
      server.send("bien");
      server.end();
    });
    await waitFor(() => expect(messages.map((m) => m.content)).toEqual(["uno", "dos", "bien"]));
    expect(errorBox()).toBeNull();
  });
});

describe("moving away while an answer streams", () => {
  it("another chat drops the pieces; the end of the turn opens its chat with the stored answer", async () => {
    const { messages } = installStore({
      projects: [project(1)],
      chats: [chat(2, 1, "Turno"), chat(3, 1, "Otro")],
      messages: [{ id: 7, chatId: 3, role: "user", content: "antiguo", createdAt: "t" }],
    });
    const server = installServer();
    const user = await startWithEngine();
    await user.type(composer(), "pregunta{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => server.send("primera "));
    await user.click(screen.getByRole("button", { name: /^Otro/ }));
    await waitFor(() => expect(bubbles("user")).toEqual(["antiguo"]));
    await act(async () => {
      server.send("parte");
      server.end();
    });
    await waitFor(() => expect(bubbles("assistant")).toEqual(["primera parte"]));
    expect(bubbles("user")).toEqual(["pregunta"]);
    expect(messages.filter((m) => m.chatId === 2).map((m) => m.content)).toEqual(["pregunta", "primera parte"]);
  });
});

describe("a turn that fails", () => {
  const contextBody = JSON.stringify({
    error: { code: 400, message: "request (71605 tokens) exceeds the available context size (2048 tokens), try increasing it", type: "exceed_context_size_error", n_prompt_tokens: 71605, n_ctx: 2048 },
  });
  const contextText = "El mensaje no cabe en el contexto del modelo (71.605 de 2.048 tokens). Acorta el texto o aumenta el contexto.";
  const stoppedText = "El servidor local se detuvo antes de responder.";
  const unsavedText = "No se pudo guardar la respuesta: Failed to save message: disco lleno";

  // Each case fails one step of a turn in an open chat with one pending text file. A turn that got
  // no answer puts its text back in the composer.
  it.each([
    { step: "stream (500)", fail: "stream", error: "Error: Error en el servidor local: 500 Internal Server Error - fallo interno", stored: ["hola"], composer: "hola", attachment: true, bubble: "[El servidor local respondio con un error: fallo interno]" },
    { step: "stream (context)", fail: "context", error: contextText, stored: ["hola"], composer: "hola", attachment: true, bubble: `[${contextText}]` },
    { step: "stream (ended before its first piece)", fail: "cut", error: stoppedText, stored: ["hola"], composer: "hola", attachment: true, bubble: `[${stoppedText}]` },
    { step: "assistant message", fail: "assistant", error: unsavedText, stored: ["hola"], composer: "", attachment: true, bubble: "respuesta\n[No se pudo guardar esta respuesta: Failed to save message: disco lleno]" },
    { step: "user message", fail: "user", error: "Failed to save message: disco lleno", stored: [], composer: "hola", attachment: true, bubble: null },
    { step: "turn content", fail: "content", error: "No se detecto un archivo mmproj", stored: [], composer: "hola", attachment: true, bubble: null },
    { step: "chat list refresh", fail: "list", error: "Failed to list chats: bloqueo", stored: ["hola", "respuesta"], composer: "", attachment: false, bubble: "respuesta" },
  ])("at the $step", async ({ fail, error, stored, composer: text, attachment, bubble }) => {
    const { shell, messages } = installStore({ projects: [project(1)], chats: [chat(2, 1)] });
    const server = installServer();
    const user = await startWithEngine();
    const file = fail === "content" ? new File(["x"], "foto.png", { type: "image/png" }) : new File(["datos"], "notas.txt", { type: "text/plain" });
    await user.upload(screen.getByTestId("attachment-input"), file);
    await waitFor(() => expect(screen.getByTestId("pending-attachments")).toBeInTheDocument());

    const append = shell.handlers.append_message;
    shell.handlers.append_message = (args) => {
      if (args.role === fail) throw new CommandFailure("Failed to save message: disco lleno");
      return append(args);
    };
    if (fail === "stream") server.failWith(500);
    if (fail === "context") server.failWith(400, contextBody);
    if (fail === "list") {
      shell.handlers.list_chats = () => {
        throw new CommandFailure("Failed to list chats: bloqueo");
      };
    }
    await user.type(composer(), "hola{Enter}");
    if (fail === "assistant" || fail === "list" || fail === "cut") {
      await waitFor(() => expect(server.open).toBe(true));
      await act(async () => {
        if (fail === "cut") {
          server.cut();
          return;
        }
        server.send("respuesta");
        server.end();
      });
    }
    await waitFor(() => expect(errorBox()).toHaveTextContent(error));
    await waitFor(() => expect(screen.getByRole("button", { name: "Enviar" })).toBeInTheDocument());
    expect(messages.map((m) => m.content.split("\n")[0])).toEqual(stored);
    expect(composer()).toHaveValue(text);
    expect(screen.queryByTestId("pending-attachments") !== null).toBe(attachment);
    expect(bubbles("assistant")).toEqual(bubble === null ? [] : [bubble]);
    expect(screen.queryByTestId("status-box")).toBeNull();
  });

  it("a cut answer is stored and sent with its mark; a refused message is never sent again", async () => {
    const { messages } = installStore({ projects: [project(1)], chats: [chat(2, 1)] });
    const server = installServer();
    const user = await startWithEngine();
    await user.type(composer(), "uno{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    await act(async () => {
      server.send("a medias");
      server.cut();
    });
    await waitFor(() => expect(bubbles("assistant")).toEqual(["a medias\n[Respuesta interrumpida]"]));
    expect(messages.map((m) => m.content)).toEqual(["uno", "a medias\n\n[Respuesta interrumpida]"]);
    expect(errorBox()).toHaveTextContent("La respuesta quedo interrumpida");
    expect(composer()).toHaveValue("");

    // Refused for its size, without token counts.
    server.failWith(400, '{"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"invalid_request_error"}}');
    await user.type(composer(), "dos{Enter}");
    await waitFor(() => expect(errorBox()).toHaveTextContent(/^El mensaje no cabe en el contexto del modelo\. Acorta el texto o aumenta el contexto\.$/));
    await waitFor(() => expect(composer()).toHaveValue("dos"));

    server.failWith(200);
    await user.clear(composer());
    await user.type(composer(), "tres{Enter}");
    await waitFor(() => expect(server.requests).toHaveLength(3));
    expect((server.requests[2].body.messages as unknown[]).slice(1)).toEqual([
      { role: "user", content: "uno" },
      { role: "assistant", content: "a medias\n\n[Respuesta interrumpida]" },
      { role: "user", content: "tres" },
    ]);
  });
});

describe("a chat longer than the context", () => {
  type Sent = { role: string; content: string }[];
  // The fake server's prompt size: its template, a token a character, and the beginning token.
  const promptSize = (messages: Sent) => fakeTemplate(messages).length + 1;

  it("sends the most recent whole exchanges that leave room for the answer", async () => {
    const stored: Message[] = Array.from({ length: 12 }, (_, index) => ({
      id: index + 1,
      chatId: 2,
      role: index % 2 === 0 ? "user" : "assistant",
      content: index % 2 === 0 ? `pregunta ${index / 2}` : `${index}`.repeat(300),
      createdAt: "t",
    }));
    installStore({ projects: [project(1)], chats: [chat(2, 1)], messages: stored });
    const server = installServer();
    server.setContextTokens(2400);
    const user = await startWithEngine();
    await waitFor(() => expect(bubbles("user")).toHaveLength(6));
    await user.type(composer(), "hola{Enter}");
    await waitFor(() => expect(server.open).toBe(true));

    const { messages: sent, max_tokens: maxTokens } = server.requests[0].body as { messages: Sent; max_tokens: number };
    expect(maxTokens).toBe(640);
    // Fewer exchanges than the 8-message bound would take, the newest ones, whole.
    const history = sent.slice(1, -1);
    expect(history.length).toBeGreaterThan(0);
    expect(history.length).toBeLessThan(6);
    expect(history).toEqual(stored.slice(-history.length).map(({ role, content }) => ({ role, content })));
    expect(sent.at(-1)).toEqual({ role: "user", content: "hola" });
    expect(promptSize(sent) + maxTokens).toBeLessThanOrEqual(2400);
    const oneMore = stored.slice(-history.length - 2, -history.length).map(({ role, content }) => ({ role, content }));
    expect(promptSize([sent[0], ...oneMore, ...sent.slice(1)]) + maxTokens).toBeGreaterThan(2400);
    await act(async () => server.end());
    await waitFor(() => expect(sendButton()).toBeInTheDocument());
    expect(errorBox()).toBeNull();
  });

  it.each([
    { part: "the project's instructions", prompt: "x".repeat(200000), typed: "hola", file: null, error: /^Las instrucciones y la memoria del proyecto no caben en el contexto del modelo \(20\d\.\d{3} de 4\.096 tokens\)\. Acorta las instrucciones o la memoria del proyecto, o aumenta el contexto\.$/ },
    { part: "the message", prompt: "", typed: "y".repeat(5000), file: null, error: /^El mensaje no cabe en el contexto del modelo \(5\.\d{3} de 4\.096 tokens\)\. Acorta el texto o aumenta el contexto\.$/ },
    { part: "its documents", prompt: "", typed: "resume", file: "z".repeat(5000), error: /^Los documentos adjuntos no caben en el contexto del modelo \(\d\.\d{3} de 4\.096 tokens\)\. Adjunta menos texto o aumenta el contexto\.$/ },
  ])("a turn too large alone blames $part; sent again, it is stored once", async ({ prompt, typed, file, error }) => {
    const { messages } = installStore({
      projects: [{ ...project(1), systemPrompt: prompt }],
      chats: [chat(2, 1)],
    });
    const server = installServer();
    server.setContextTokens(4096);
    const user = await startWithEngine();
    if (file) {
      await user.upload(screen.getByTestId("attachment-input"), new File([file], "largo.txt", { type: "text/plain" }));
      await waitFor(() => expect(screen.getByTestId("pending-attachments")).toBeInTheDocument());
    }
    await user.click(composer());
    await user.paste(typed);
    await user.keyboard("{Enter}");
    await waitFor(() => expect(errorBox()?.textContent).toMatch(error));
    await waitFor(() => expect(composer()).toHaveValue(typed));
    expect(bubbles("assistant")).toEqual([`[${errorBox()!.textContent}]`]);
    expect(server.requests).toHaveLength(0);
    expect(messages).toHaveLength(1);

    // Sent again as it is: refused again, still stored once; with a larger context it is answered
    // and goes once in the request.
    await user.keyboard("{Enter}");
    await waitFor(() => expect(bubbles("assistant")).toHaveLength(2));
    await waitFor(() => expect(sendButton()).toBeInTheDocument());
    expect(messages).toHaveLength(1);
    server.setContextTokens(1_000_000);
    await user.keyboard("{Enter}");
    await waitFor(() => expect(server.open).toBe(true));
    expect((server.requests[0].body.messages as Sent).map((entry) => entry.role)).toEqual(["system", "user"]);
    await act(async () => {
      server.send("listo");
      server.end();
    });
    await waitFor(() => expect(messages.map((m) => m.role)).toEqual(["user", "assistant"]));
  });
});

describe("copying an answer", () => {
  it("puts the plain text on the clipboard, marks the answer for 1800 ms, and reports a refusal", async () => {
    installStore({
      projects: [project(1)],
      chats: [chat(2, 1)],
      messages: [{ id: 5, chatId: 2, role: "assistant", content: "Usa **esto**:\n\n| a | b |\n|---|---|\n| 1 | 22 |", createdAt: "t" }],
    });
    installServer();
    userEvent.setup(); // gives the page a clipboard to write to
    const writeText = vi.spyOn(navigator.clipboard, "writeText");
    render(<App />);
    const row = await screen.findByTestId("message-assistant");
    expect(within(row).getByRole("table")).toBeInTheDocument();

    // Fake time stands still, so the mark cannot run out while a loaded machine is slow.
    vi.useFakeTimers();
    await act(async () => fireEvent.click(within(row).getByRole("button", { name: "Copiar respuesta" })));
    expect(writeText).toHaveBeenCalledWith("Usa esto:\n\na  b\n1  22");
    expect(within(row).getByRole("button", { name: "Respuesta copiada" })).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1799);
    });
    expect(within(row).getByRole("button", { name: "Respuesta copiada" })).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(within(row).getByRole("button", { name: "Copiar respuesta" })).toBeInTheDocument();

    writeText.mockRejectedValueOnce(new Error("denied"));
    await act(async () => fireEvent.click(within(row).getByRole("button", { name: "Copiar respuesta" })));
    expect(errorBox()).toHaveTextContent(/^No se pudo copiar la respuesta al portapapeles\.$/);
    expect(within(row).getByRole("button", { name: "Copiar respuesta" })).toBeInTheDocument();
  });
});
