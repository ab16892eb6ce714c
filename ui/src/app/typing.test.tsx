import { Profiler, type ComponentType } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import App from "../App";
import { installFakeShell } from "../test/fakeShell";
import { preparePageTests } from "../test/pageTestSetup";

// Every component below counts its renders: each is wrapped, in its own module, by a function that
// counts and then runs the component's own function (its hooks then belong to the wrapper).
const renders = new Map<string, number>();
function counted<P extends object>(name: string, component: ComponentType<P>) {
  const body = component as (props: P) => React.ReactNode;
  return function Counted(props: P) {
    renders.set(name, (renders.get(name) ?? 0) + 1);
    return body(props);
  };
}

vi.mock("../features/sidebar/Sidebar", async (original) => {
  const module = await original<typeof import("../features/sidebar/Sidebar")>();
  return { ...module, Sidebar: counted("Sidebar", module.Sidebar) };
});
vi.mock("../features/models/ModelCard", async (original) => {
  const module = await original<typeof import("../features/models/ModelCard")>();
  return { ...module, ModelCard: counted("ModelCard", module.ModelCard) };
});
vi.mock("../features/settings/ModelSettingsSection", async (original) => {
  const module = await original<typeof import("../features/settings/ModelSettingsSection")>();
  return { ...module, ModelSettingsSection: counted("ModelSettingsSection", module.ModelSettingsSection) };
});
vi.mock("../features/chat/ConversationView", async (original) => {
  const module = await original<typeof import("../features/chat/ConversationView")>();
  return { ...module, ConversationView: counted("ConversationView", module.ConversationView) };
});
vi.mock("../features/projectEditor/ProjectEditorSection", async (original) => {
  const module = await original<typeof import("../features/projectEditor/ProjectEditorSection")>();
  return { ...module, ProjectEditorSection: counted("ProjectEditorSection", module.ProjectEditorSection) };
});
vi.mock("../features/chat/Composer", async (original) => {
  const module = await original<typeof import("../features/chat/Composer")>();
  return { ...module, Composer: counted("Composer", module.Composer) };
});

const project = (id: number) => ({ id, name: `P${id}`, systemPrompt: "", memory: "m", createdAt: "", updatedAt: "" });
const chat = (id: number) => ({ id, projectId: 1, title: `C${id}`, createdAt: "", updatedAt: "", messageCount: 2 });
const message = (id: number) => ({
  id,
  chatId: 5,
  role: id % 2 ? "user" : "assistant",
  content: `Texto **${id}**`,
  createdAt: "",
});

preparePageTests();

describe("typing in the composer", () => {
  it("draws the composer and nothing else, and the root commits only the composer's subtree", async () => {
    const shell = installFakeShell();
    shell.handlers.list_projects = () => [project(1), project(2), project(3)];
    shell.handlers.list_chats = () => [chat(5), chat(6)];
    shell.handlers.get_chat_messages = () => [message(1), message(2), message(3), message(4)];
    const commits: string[] = [];
    const user = userEvent.setup();
    render(
      <Profiler id="page" onRender={(_id, phase) => commits.push(phase)}>
        <App />
      </Profiler>,
    );
    await waitFor(() => expect(screen.getAllByText(/^Texto/)).toHaveLength(4));
    const box = screen.getByRole("textbox", { name: "Mensaje" });
    await user.click(box);
    // The start-up's loads and the first memory report have arrived before counting.
    await waitFor(() => expect(screen.getByTestId("tile-free-ram")).toHaveTextContent("7.3 GB"));

    const before = new Map(renders);
    commits.length = 0;
    await user.type(box, "hola mundo");
    expect(box).toHaveValue("hola mundo");

    const drawn = (name: string) => (renders.get(name) ?? 0) - (before.get(name) ?? 0);
    expect(drawn("Composer")).toBe(10);
    for (const name of ["Sidebar", "ModelCard", "ModelSettingsSection", "ConversationView", "ProjectEditorSection"]) {
      expect([name, drawn(name)]).toEqual([name, 0]);
    }
    expect(commits).toHaveLength(10);
    // The send button follows the text: the composer still reads it on every keystroke.
    expect(screen.getByRole("button", { name: "Enviar" })).toBeDisabled();
  });

  it("the sidebar's new chat still clears the composer's text", async () => {
    const shell = installFakeShell();
    shell.handlers.list_projects = () => [project(1)];
    shell.handlers.list_chats = () => [chat(5)];
    const user = userEvent.setup();
    render(<App />);
    const box = await screen.findByRole("textbox", { name: "Mensaje" });
    await user.type(box, "borrador");
    await waitFor(() => expect(screen.getByRole("button", { name: "Chat" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Chat" }));
    expect(box).toHaveValue("");
  });
});
