import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../test/fakeShell";

/**
 * The renderer's page file: counts its loads, holds them until the test lets it arrive, then fails
 * `failures` times.
 */
const chunk = { arrive: () => {}, arrived: Promise.resolve(), failures: 0, loads: 0 };

const answer = "Hola **mundo**\n\n- uno\n- dos";

/** A fresh page: the renderer not loaded yet and its file held back. */
async function freshPage() {
  vi.resetModules();
  chunk.arrived = new Promise((resolve) => (chunk.arrive = resolve));
  chunk.failures = 0;
  chunk.loads = 0;
  vi.doMock("./MarkdownMessage", async (importOriginal) => {
    chunk.loads += 1;
    await chunk.arrived;
    if (chunk.failures > 0) {
      chunk.failures -= 1;
      throw new TypeError("Importing a module script failed.");
    }
    return importOriginal();
  });
  return { ...(await import("./AnswerMarkdown")), ...(await import("./markdownLoader")) };
}

afterEach(() => {
  delete window.corvixShell;
});

describe("AnswerMarkdown", () => {
  it("shows plain text until the renderer arrives, then Markdown in place; later answers start as Markdown", async () => {
    const { AnswerMarkdown, loadMarkdownRenderer } = await freshPage();
    const first = render(<AnswerMarkdown content="Hola **mun" />);
    first.rerender(<AnswerMarkdown content={answer} />);
    await vi.waitFor(() => expect(chunk.loads).toBe(1));
    const plain = first.container.firstElementChild!;
    expect(plain).toHaveClass("min-w-0", "max-w-full", "break-words", "whitespace-pre-wrap");
    expect(plain.textContent).toBe(answer);
    expect(first.container.querySelector("strong, li")).toBeNull();

    await act(async () => {
      chunk.arrive();
      await loadMarkdownRenderer();
    });
    expect(first.container.querySelector("strong")).toHaveTextContent("mundo");
    expect([...first.container.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["uno", "dos"]);
    expect(first.container.querySelector(".whitespace-pre-wrap")).toBeNull();

    const later = render(<AnswerMarkdown content={answer} />);
    expect(later.container.querySelector("strong")).toHaveTextContent("mundo");
  });

  it("a failed load leaves the text readable and the next answer shown tries again", async () => {
    const { AnswerMarkdown, loadMarkdownRenderer } = await freshPage();
    chunk.failures = 1;
    const first = render(<AnswerMarkdown content={answer} />);
    const load = loadMarkdownRenderer(); // the load the answer started
    chunk.arrive();
    await act(() => expect(load).rejects.toThrow());
    expect(first.container.firstElementChild!.textContent).toBe(answer);
    expect(first.container.querySelector("strong")).toBeNull();

    chunk.arrived = new Promise((resolve) => (chunk.arrive = resolve));
    const second = render(<AnswerMarkdown content="**otra**" />);
    await vi.waitFor(() => expect(chunk.loads).toBe(2));
    await act(async () => {
      chunk.arrive();
      await loadMarkdownRenderer(); // the load the second answer started
    });
    expect(second.container.querySelector("strong")).toHaveTextContent("otra");
    expect(first.container.querySelector("strong")).toHaveTextContent("mundo");
  });

  it("the preload fetches the renderer after the frame being drawn, so the first answer is Markdown at once", async () => {
    const { AnswerMarkdown, loadedMarkdownRenderer, preloadMarkdownRenderer } = await freshPage();
    chunk.arrive();
    preloadMarkdownRenderer();
    expect(chunk.loads).toBe(0);
    await vi.waitFor(() => expect(loadedMarkdownRenderer()).not.toBeNull());
    const { container } = render(<AnswerMarkdown content={answer} />);
    expect(container.querySelector("strong")).toHaveTextContent("mundo");
  });

  it("the page fetches it once its first screen is drawn, with no answer shown", async () => {
    const { loadedMarkdownRenderer } = await freshPage();
    const { default: App } = await import("../../App");
    installFakeShell();
    render(<App />);
    await screen.findByPlaceholderText("Escribe tu mensaje para este proyecto...");
    await vi.waitFor(() => expect(chunk.loads).toBe(1));
    expect(screen.queryByTestId("message-assistant")).toBeNull();
    await act(async () => chunk.arrive());
    await vi.waitFor(() => expect(loadedMarkdownRenderer()).not.toBeNull());
  });
});
