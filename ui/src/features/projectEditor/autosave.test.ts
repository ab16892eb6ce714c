import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../test/fakeShell";
import type { Project } from "../../lib/types";
import { ProjectAutosave, type ProjectSaveState } from "./autosave";
import { editorValuesOf, type EditorValues } from "./editorValues";

function project(id: number, name: string, systemPrompt = "", memory = ""): Project {
  return { id, name, systemPrompt, memory, createdAt: "2026-01-01 10:00:00", updatedAt: "2026-01-01 10:00:00" };
}

/**
 * Drives the autosave the way the page does: a list of projects, a selection and the editor's
 * values; each change calls `update`, and a stored record replaces its entry in the list.
 */
function editorHarness(initial: Project[], options: { drawStored?: boolean } = {}) {
  let projects = initial;
  let selectedId: number | null = initial[0]?.id ?? null;
  let editor: EditorValues = { name: "", systemPrompt: "", memory: "" };
  const states: ProjectSaveState[] = [];
  const saving: boolean[] = [];
  const failures: unknown[] = [];
  const requests: { projectId: number; values: EditorValues; answer: ReturnType<typeof deferred<Project>> }[] = [];
  const autosave = new ProjectAutosave({
    save: (projectId, values) => {
      const answer = deferred<Project>();
      requests.push({ projectId, values, answer });
      return answer.promise;
    },
    setSaveState: (state) => states.push(state),
    setSaving: (on) => saving.push(on),
    stored: (record) => {
      projects = projects.map((entry) => (entry.id === record.id ? record : entry));
      // A page may draw the stored record together with a later one.
      if (options.drawStored !== false) refresh();
    },
    failed: (failure) => failures.push(failure),
  });
  const selected = () => projects.find((entry) => entry.id === selectedId) ?? null;
  function refresh() {
    editor = autosave.update(selected(), editor);
  }
  refresh();
  return {
    requests,
    states,
    saving,
    failures,
    get editor() {
      return editor;
    },
    get projects() {
      return projects;
    },
    hold: () => autosave.hold(),
    flush: () => autosave.flush(),
    storeBeforeClose: () => autosave.storeBeforeClose(),
    state: () => states[states.length - 1],
    edit(change: Partial<EditorValues>) {
      editor = { ...editor, ...change };
      refresh();
    },
    select(id: number | null) {
      selectedId = id;
      refresh();
    },
    reload(list: Project[]) {
      projects = list;
      refresh();
    },
    /** Answers a request as the store does: the name trimmed, the rest as sent. */
    async answer(index: number) {
      const { projectId, values, answer } = requests[index];
      answer.resolve({ ...project(projectId, values.name, values.systemPrompt, values.memory) });
      await vi.advanceTimersByTimeAsync(0);
    },
    async fail(index: number, text: string) {
      requests[index].answer.reject(text);
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

describe("ProjectAutosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stores once after a steady typist pauses, then shows the stored values", async () => {
    const page = editorHarness([project(1, "Plan")]);
    expect(page.editor).toEqual(editorValuesOf(page.projects[0]));
    for (const text of ["E", "Er", "Ere", "Eres"]) {
      page.edit({ systemPrompt: text });
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(page.requests).toHaveLength(0);
    expect(page.state()).toBe("saving");
    await vi.advanceTimersByTimeAsync(200);
    expect(page.requests.map((r) => r.values)).toEqual([{ name: "Plan", systemPrompt: "Eres", memory: "" }]);
    expect(page.saving).toEqual([true]);

    page.edit({ name: "  Mi proyecto  " });
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests[1].values.name).toBe("Mi proyecto");
    await page.answer(0);
    await page.answer(1);
    expect(page.saving).toEqual([true, false]);
    expect(page.state()).toBe("saved");
    expect(page.editor).toEqual({ name: "Mi proyecto", systemPrompt: "Eres", memory: "" });
  });

  it.each([
    ["a trailing blank after the stored name", { name: "Plan " }, "saved"],
    ["an emptied name", { name: "   " }, "error"],
    ["a system prompt ending in a line break", { systemPrompt: "Hola\n" }, "saving"],
  ] as const)("%s", async (_label, change, state) => {
    const page = editorHarness([project(1, "Plan", "Hola")]);
    page.edit(change);
    expect(page.state()).toBe(state);
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests.map((r) => r.values)).toEqual(
      state === "saving" ? [{ name: "Plan", systemPrompt: "Hola\n", memory: "" }] : [],
    );
  });

  it("keeps the newer text when a superseded request answers, and sets no state from it", async () => {
    const page = editorHarness([project(1, "Plan")]);
    page.edit({ systemPrompt: "AB" });
    await vi.advanceTimersByTimeAsync(700);
    page.edit({ systemPrompt: "" }); // typed back to the stored text while "AB" is on its way
    expect(page.state()).toBe("saved");
    await page.answer(0);
    expect(page.editor.systemPrompt).toBe("");
    expect(page.states.slice(-1)).toEqual(["saving"]); // the store now differs: the editor saves again
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests[1].values.systemPrompt).toBe("");

    await page.fail(1, "ignored");
    page.edit({ systemPrompt: "C" });
    expect(page.failures).toEqual(["ignored"]);
  });

  it("ignores the failure of a superseded request of the edited project", async () => {
    const page = editorHarness([project(1, "Plan")]);
    page.edit({ systemPrompt: "A" });
    await vi.advanceTimersByTimeAsync(700);
    page.edit({ systemPrompt: "AB" });
    await page.fail(0, "Failed to update project: disk I/O error");
    expect(page.failures).toEqual([]);
    expect(page.state()).toBe("saving");
  });

  it("keeps the text and shows the store's message when a save fails, without trying again by itself", async () => {
    const page = editorHarness([project(1, "Plan")]);
    page.edit({ memory: "- dato" });
    await vi.advanceTimersByTimeAsync(700);
    await page.fail(0, "Failed to update project: database is locked");
    expect(page.failures).toEqual(["Failed to update project: database is locked"]);
    expect(page.state()).toBe("saving");
    expect(page.editor.memory).toBe("- dato");
    await vi.advanceTimersByTimeAsync(5000);
    expect(page.requests).toHaveLength(1);
    expect(page.saving).toEqual([true, false]);
  });

  it("stores a waiting edit at once for its project when another project is selected", async () => {
    const page = editorHarness([project(1, "Uno"), project(2, "Dos", "dos")]);
    page.edit({ systemPrompt: "nuevo" });
    page.select(2);
    expect(page.requests.map((r) => [r.projectId, r.values.systemPrompt])).toEqual([[1, "nuevo"]]);
    expect(page.editor).toEqual({ name: "Dos", systemPrompt: "dos", memory: "" });
    expect(page.state()).toBe("saved");
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests).toHaveLength(1);

    // Coming back before the answer shows the old record; the answer then brings the stored text.
    page.select(1);
    await page.answer(0);
    expect(page.editor.systemPrompt).toBe("nuevo");
    expect(page.state()).toBe("saved");
  });

  it("leaves the stored name alone when the name was cleared and another project is selected", async () => {
    const page = editorHarness([project(1, "Uno"), project(2, "Dos")]);
    page.edit({ name: "" });
    page.select(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests).toHaveLength(0);
    expect(page.projects[0].name).toBe("Uno");
  });

  it("reports the failure of an edit stored on leaving its project", async () => {
    const page = editorHarness([project(1, "Uno"), project(2, "Dos")]);
    page.edit({ systemPrompt: "x" });
    page.select(2);
    await page.fail(0, "Failed to update project: disk full");
    expect(page.failures).toEqual(["Failed to update project: disk full"]);
  });

  it("keeps a waiting edit across a reload of the list and takes the other fields from it", async () => {
    const page = editorHarness([project(1, "Uno", "viejo", "")]);
    page.edit({ systemPrompt: "nuevo" });
    await vi.advanceTimersByTimeAsync(400);
    page.reload([project(1, "Renombrado", "viejo", "- hecho"), project(2, "Otro")]);
    expect(page.editor).toEqual({ name: "Renombrado", systemPrompt: "nuevo", memory: "- hecho" });
    expect(page.state()).toBe("saving");
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests.map((r) => r.values)).toEqual([
      { name: "Renombrado", systemPrompt: "nuevo", memory: "- hecho" },
    ]);
  });

  it("holds a save that falls due while another action writes the project, then stores the merged edit", async () => {
    const page = editorHarness([project(1, "Plan", "viejo")]);
    page.edit({ systemPrompt: "nuevo" });
    const release = page.hold();
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests).toHaveLength(0);
    // The write is listed but not drawn yet when the hold ends: the save waits one more delay.
    release(true);
    release(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.requests).toHaveLength(0);
    page.reload([project(1, "Plan A", "viejo")]);
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests.map((r) => r.values)).toEqual([{ name: "Plan A", systemPrompt: "nuevo", memory: "" }]);
  });

  it.each([
    ["the reload already drawn", true],
    ["a write that failed", false],
  ])("ends a hold after %s by scheduling the due save at once", async (_label, reloadFirst) => {
    const page = editorHarness([project(1, "Plan", "viejo")]);
    page.edit({ systemPrompt: "nuevo" });
    const release = page.hold();
    await vi.advanceTimersByTimeAsync(700);
    if (reloadFirst) {
      page.reload([project(1, "Plan A", "viejo")]);
      await vi.advanceTimersByTimeAsync(700);
    }
    release(reloadFirst);
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests.map((r) => r.values.name)).toEqual([reloadFirst ? "Plan A" : "Plan"]);
  });

  it.each([
    ["drawn at once", true],
    ["drawn together with the other action's record", false],
  ])("flush stores a waiting edit at once; the record another action writes next is shown (%s)", async (_label, drawStored) => {
    const page = editorHarness([project(1, "Plan", "", "- vieja")], { drawStored });
    page.edit({ name: " Plan B ", memory: "- escrita" });
    let flushed = false;
    const flush = page.flush().then(() => (flushed = true));
    expect(page.requests.map((r) => r.values)).toEqual([{ name: "Plan B", systemPrompt: "", memory: "- escrita" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(false);
    await page.answer(0);
    await flush;
    // Another action stores the project again; the user typed in the system prompt meanwhile.
    page.edit({ systemPrompt: "nuevo" });
    page.reload([project(1, "Plan B", "", "- del modelo")]);
    expect(page.editor).toEqual({ name: "Plan B", systemPrompt: "nuevo", memory: "- del modelo" });
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests.map((r) => r.values.memory)).toEqual(["- escrita", "- del modelo"]);
  });

  it("flush leaves a held save to its hold, and fails when the waiting edit cannot be stored", async () => {
    const page = editorHarness([project(1, "Plan")]);
    page.edit({ systemPrompt: "a" });
    const release = page.hold();
    await page.flush();
    expect(page.requests).toHaveLength(0);
    release();
    await vi.advanceTimersByTimeAsync(700);
    expect(page.requests).toHaveLength(1);
    await page.answer(0);

    page.edit({ systemPrompt: "b" });
    const flush = page.flush();
    const failure = expect(flush).rejects.toBe("Failed to update project: database is locked");
    await page.fail(1, "Failed to update project: database is locked");
    await failure;
    expect(page.editor.systemPrompt).toBe("b");
    expect(page.state()).toBe("saving");
    expect(page.failures).toEqual(["Failed to update project: database is locked"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests).toHaveLength(2);
    // The next action that needs the edit stored tries again.
    const again = page.flush();
    expect(page.requests.map((r) => r.values.systemPrompt)).toEqual(["a", "b", "b"]);
    await page.answer(2);
    await again;
    expect(page.state()).toBe("saved");
  });

  describe("storeBeforeClose", () => {
    /** Starts it and answers whether it has ended. */
    function closing(page: ReturnType<typeof editorHarness>) {
      let ended = false;
      const done = page.storeBeforeClose().then(() => (ended = true));
      return { done, ended: () => ended };
    }

    it("stores an edit waiting for its pause at once and ends when the store has answered", async () => {
      const page = editorHarness([project(1, "Plan", "viejo")]);
      page.edit({ systemPrompt: "nuevo" });
      const close = closing(page);
      await vi.advanceTimersByTimeAsync(0);
      expect(page.requests.map((r) => r.values.systemPrompt)).toEqual(["nuevo"]);
      expect(close.ended()).toBe(false);
      await page.answer(0);
      await close.done;
      expect(page.state()).toBe("saved");
    });

    it("ends at once with nothing to store, and after a failed store too", async () => {
      const page = editorHarness([project(1, "Plan")]);
      await closing(page).done;
      page.edit({ name: "" });
      await closing(page).done;
      expect(page.requests).toHaveLength(0);
      page.edit({ name: "Plan", memory: "- dato" });
      const close = closing(page);
      await vi.advanceTimersByTimeAsync(0);
      await page.fail(0, "Failed to update project: disk I/O error");
      await close.done;
      expect(page.failures).toEqual(["Failed to update project: disk I/O error"]);
    });

    it("waits for another action's write and its record, then stores the merged edit", async () => {
      const page = editorHarness([project(1, "Plan", "viejo", "- vieja")]);
      page.edit({ systemPrompt: "nuevo" });
      const release = page.hold();
      const close = closing(page);
      await vi.advanceTimersByTimeAsync(0);
      expect(page.requests).toHaveLength(0);
      // The write is stored and listed, but its record has not reached the editor yet.
      release(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(page.requests).toHaveLength(0);
      page.reload([project(1, "Plan", "viejo", "- del modelo")]);
      await vi.advanceTimersByTimeAsync(0);
      expect(page.requests.map((r) => r.values)).toEqual([{ name: "Plan", systemPrompt: "nuevo", memory: "- del modelo" }]);
      expect(close.ended()).toBe(false);
      await page.answer(0);
      await close.done;
    });
  });

  it("shows empty fields and stores nothing with no project selected", async () => {
    const page = editorHarness([]);
    page.edit({ name: "suelto" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.requests).toHaveLength(0);
    expect(page.states.every((state) => state === "saved")).toBe(true);
  });
});
