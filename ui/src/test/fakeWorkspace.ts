import { vi } from "vitest";
import type { Chat, Message, Project } from "../lib/types";
import { CommandFailure, deferred, gguf, installFakeShell, storedDefaults } from "./fakeShell";

export const modelRoot = "/modelos";
export const testModel = gguf(`${modelRoot}/llama.gguf`, 2, modelRoot);
const encoder = new TextEncoder();

export const project = (id: number, name = `P${id}`, memory = ""): Project => ({
  id,
  name,
  systemPrompt: "",
  memory,
  createdAt: "t",
  updatedAt: "t",
});
export const chat = (id: number, projectId: number, title = `C${id}`): Chat => ({
  id,
  projectId,
  title,
  createdAt: "t",
  updatedAt: "t",
  messageCount: 0,
});

/**
 * An in-memory store behind the fake bridge: projects, chats and messages with the store's rules
 * that the page relies on (trimmed names and messages, a new chat titled by its first user
 * message, trashed rows left out of the lists, the edited project listed first).
 */
export function installStore(options: { projects?: Project[]; chats?: Chat[]; messages?: Message[] } = {}) {
  const shell = installFakeShell({
    settings: { ...storedDefaults, modelsDirectory: modelRoot, lastModelPath: testModel.path },
    folders: { [modelRoot]: [testModel] },
  });
  let projects: Project[] = [...(options.projects ?? [])];
  const chats: Chat[] = [...(options.chats ?? [])];
  const messages: Message[] = [...(options.messages ?? [])];
  const trashedProjects = new Set<number>();
  const trashedChats = new Set<number>();
  let nextId = 100;
  shell.handlers.list_projects = () => projects.filter((entry) => !trashedProjects.has(entry.id)).map((entry) => ({ ...entry }));
  shell.handlers.create_project = (args) => {
    const created = { ...project(nextId++, String(args.name)) };
    projects.unshift(created);
    return { ...created };
  };
  shell.handlers.update_project = (args) => {
    const name = String(args.name).trim();
    if (!name) throw new CommandFailure("El proyecto debe tener un nombre.");
    const index = projects.findIndex((entry) => entry.id === args.projectId);
    if (index < 0) throw new CommandFailure("Failed to update project: no rows returned by a query that expected to return at least one row");
    const stored = { ...projects[index], name, systemPrompt: String(args.systemPrompt), memory: String(args.memory) };
    projects = [stored, ...projects.filter((_, i) => i !== index)];
    return { ...stored };
  };
  shell.handlers.trash_project = (args) => {
    trashedProjects.add(Number(args.projectId));
    return "ok";
  };
  shell.handlers.list_chats = (args) =>
    chats
      .filter((entry) => entry.projectId === args.projectId && !trashedChats.has(entry.id))
      .map((entry) => ({ ...entry, messageCount: messages.filter((m) => m.chatId === entry.id).length }));
  shell.handlers.create_chat = (args) => {
    const created = chat(nextId++, Number(args.projectId), "Nuevo chat");
    chats.unshift(created);
    return { ...created };
  };
  shell.handlers.trash_chat = (args) => {
    trashedChats.add(Number(args.chatId));
    return "ok";
  };
  shell.handlers.move_chat_to_project = (args) => {
    const moved = chats.find((entry) => entry.id === args.chatId);
    if (moved) moved.projectId = Number(args.projectId);
    return "ok";
  };
  shell.handlers.get_chat_messages = (args) => messages.filter((m) => m.chatId === args.chatId).map((m) => ({ ...m }));
  shell.handlers.append_message = (args) => {
    const message = { id: nextId++, chatId: Number(args.chatId), role: String(args.role), content: String(args.content).trim(), createdAt: "t" };
    messages.push(message);
    const owner = chats.find((entry) => entry.id === message.chatId);
    if (owner && owner.title === "Nuevo chat" && message.role === "user") owner.title = message.content.slice(0, 60);
    return { ...message };
  };
  return {
    shell,
    get projects() {
      return projects;
    },
    chats,
    messages,
    trashedChats,
    trashedProjects,
    /** The stored contents of one chat. */
    contentsOf: (chatId: number) => messages.filter((m) => m.chatId === chatId).map((m) => m.content),
    /**
     * Holds the next call of a command until `release`; `reached` settles when that call arrives.
     * The call then runs the handler that is in place when it is released.
     */
    holdNext(name: string) {
      const reached = deferred<void>();
      const gate = deferred<void>();
      const handler = shell.handlers[name];
      shell.handlers[name] = async (args) => {
        shell.handlers[name] = handler;
        reached.resolve();
        await gate.promise;
        return shell.handlers[name](args);
      };
      return { reached: reached.promise, release: () => gate.resolve() };
    },
  };
}

/** One streamed answer as the test feeds it. */
export interface FakeStream {
  body: Record<string, unknown>;
  send(piece: string): void;
  sendRaw(text: string): void;
  end(): void;
  /** Closes the stream without the server's end of the answer, as a server that dies does. */
  cut(): void;
}

/**
 * The inference server as the page's fetch sees it. Every request gets its own stream, fed by the
 * test piece by piece (`send`, `end` feed the newest one); `answerWith` makes later requests answer
 * a whole text at once.
 */
/**
 * The counting paths of a llama-server whose tokenizer makes a token of every character (the
 * beginning-of-text token added when asked) and whose template puts each message between a
 * "<|role|>" line and a line break, then opens the answer.
 */
export function fakeTemplate(messages: { role: string; content: unknown }[]): string {
  const text = (content: unknown) =>
    typeof content === "string"
      ? content
      : ((content as { type: string; text?: string }[]).find((part) => part.type === "text")?.text ?? "");
  return messages.map((m) => `<|${m.role}|>\n${text(m.content)}\n`).join("") + "<|assistant|>\n";
}

function tokenAnswer(path: string, body: Record<string, unknown> | null, contextTokens: number): unknown {
  if (path === "/props") return { default_generation_settings: { n_ctx: contextTokens } };
  if (path === "/apply-template") return { prompt: fakeTemplate(body?.messages as { role: string; content: unknown }[]) };
  if (path === "/tokenize") {
    const count = Array.from(String(body?.content ?? "")).length + (body?.add_special ? 1 : 0);
    return { tokens: Array.from({ length: count }, (_, index) => index) };
  }
  return null;
}

export function installServer() {
  const requests: (FakeStream & { url: string; init: RequestInit })[] = [];
  let status = 200;
  let errorBody = "fallo interno";
  let cannedAnswer: string | null = null;
  const tokenRequests: { path: string; body: Record<string, unknown> | null }[] = [];
  let contextTokens = 1_000_000;
  let countingFails = false;
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    if (path !== "/v1/chat/completions") {
      const asked = init.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : null;
      tokenRequests.push({ path, body: asked });
      const answer = countingFails ? null : tokenAnswer(path, asked, contextTokens);
      return answer === null
        ? new Response('{"error":{"code":404,"message":"File Not Found"}}', { status: 404 })
        : new Response(JSON.stringify(answer), { status: 200 });
    }
    const body = JSON.parse(String(init.body)) as Record<string, unknown>;
    if (status !== 200) {
      requests.push({ url, init, body, send() {}, sendRaw() {}, end() {}, cut() {} });
      return new Response(errorBody, { status, statusText: status === 400 ? "Bad Request" : "Internal Server Error" });
    }
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({
      start(started) {
        controller = started;
        init.signal?.addEventListener("abort", () => started.error(new DOMException("aborted", "AbortError")));
      },
    });
    const request = {
      url,
      init,
      body,
      sendRaw(text: string) {
        controller.enqueue(encoder.encode(text));
      },
      send(piece: string) {
        request.sendRaw(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
      },
      end() {
        request.sendRaw(`data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: "stop" }] })}\n\n`);
        request.sendRaw("data: [DONE]\n\n");
        controller.close();
      },
      cut() {
        controller.close();
      },
    };
    requests.push(request);
    if (cannedAnswer !== null) {
      request.send(cannedAnswer);
      request.end();
    }
    return new Response(stream, { status: 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
  const latest = () => requests[requests.length - 1];
  return {
    requests,
    /** The counting requests (/props, /apply-template, /tokenize), in order. */
    tokenRequests,
    /** The context the server reports from now on. */
    setContextTokens(tokens: number) {
      contextTokens = tokens;
    },
    /** From now on the server has no counting paths (404), as a server of another kind. */
    failCounting() {
      countingFails = true;
    },
    /** Later requests answer this status, with this body. */
    failWith(code: number, body = "fallo interno") {
      status = code;
      errorBody = body;
    },
    answerWith(text: string | null) {
      cannedAnswer = text;
    },
    sendRaw: (text: string) => latest().sendRaw(text),
    send: (piece: string) => latest().send(piece),
    end: () => latest().end(),
    cut: () => latest().cut(),
    get open() {
      return requests.length > 0;
    },
  };
}

/**
 * A text file whose reading waits until `release`: the turn that sends it is held while the
 * document is read.
 */
export function slowTextFile(name: string, text: string) {
  const gate = deferred<void>();
  const reached = deferred<void>();
  const file = new File([text], name, { type: "text/plain" });
  const slow = <T>(read: () => Promise<T>) => async () => {
    reached.resolve();
    await gate.promise;
    return read();
  };
  const blob = new Blob([text], { type: "text/plain" });
  Object.defineProperty(file, "text", { value: slow(() => blob.text()) });
  Object.defineProperty(file, "arrayBuffer", { value: slow(() => blob.arrayBuffer()) });
  return { file, reached: reached.promise, release: () => gate.resolve() };
}
