import type { Project } from "../../lib/types";
import {
  editorMatchesRecord,
  editorValuesOf,
  emptyEditorValues,
  mergeEditorValues,
  type EditorValues,
} from "./editorValues";

export type ProjectSaveState = "saved" | "saving" | "error";

/** The pause after the last edit before the editor stores it. */
export const projectAutosaveDelayMs = 700;

/** What the autosave calls on the page. */
export interface ProjectAutosaveEvents {
  /** Stores the editor's values (name already trimmed) for a project; answers the stored record. */
  save: (projectId: number, values: EditorValues) => Promise<Project>;
  setSaveState: (state: ProjectSaveState) => void;
  /** On while at least one save request runs. */
  setSaving: (saving: boolean) => void;
  /** A save answered this record: it replaces the project's entry in the project list. */
  stored: (project: Project) => void;
  /** A save failed; its text goes to the error box. */
  failed: (failure: unknown) => void;
}


/**
 * The project editor's copy of the selected project and its delayed save.
 *
 * `update` is called with the selected project's record and the editor's values whenever either
 * changes, and answers the values the editor must show:
 * - another project selected: an edit still waiting for its save is stored at once for the project
 *   it was made in, and the editor takes the new project's stored values;
 * - the same project's record replaced (a reload of the list, a save): a field the user changed
 *   keeps the user's text, the others take the new record; after the editor's own save the editor
 *   shows the stored values (the trimmed name);
 * - an edit: a save is scheduled 700 ms later; every later call cancels a waiting timer and marks
 *   a request already sent as superseded, so its outcome never reaches the editor.
 * Every answered save replaces its project's entry in the list, so the list always matches the
 * store, but the editor keeps the user's newer text over a superseded answer.
 *
 * Another action that writes the project (a rename from the menu, a memory update) first calls
 * `flush`, so a waiting edit is stored before that write and never after it: the later action of
 * the user wins. The write's record then replaces every field the user has not changed since.
 */
export class ProjectAutosave {
  private record: Project | null = null;
  private shown: EditorValues = emptyEditorValues;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Counts the runs; a request is current while no run came after the one that scheduled it. */
  private generation = 0;
  /** Counts the changes of the edited project. */
  private session = 0;
  private running = 0;
  /** Generations of the requests still running. */
  private readonly inFlight = new Set<number>();
  /** A superseded save's record, whose arrival must not replace the editor's newer text. */
  private superseded: Project | null = null;
  /**
   * The values the editor's newest save stored: the next record of that project is compared with
   * them (not with the record before), so a field the user has not changed since takes the new
   * record, even one written by another action right after the save.
   */
  private acknowledged: { projectId: number; values: EditorValues } | null = null;
  /** The save waiting for its timer. */
  private waiting: { projectId: number; editor: EditorValues; generation: number } | null = null;
  /** Requests still running, each settling when its outcome has been handled. */
  private readonly requests = new Set<Promise<void>>();
  /** The newest edit, while its save has failed, with the failure. */
  private unstored: { projectId: number; editor: EditorValues; generation: number; failure: unknown } | null = null;
  /** Writes of the project by other actions under way; a save that falls due meanwhile waits. */
  private holds = 0;
  private dueWhileHeld = false;
  /** A reload after such a write has been announced and its record has not reached `update` yet. */
  private awaitingRecord = false;
  /** Waiters of `storeBeforeClose` for the end of the holds and of the awaited record. */
  private readonly freed: (() => void)[] = [];

  constructor(
    private readonly events: ProjectAutosaveEvents,
    private readonly delayMs = projectAutosaveDelayMs,
  ) {}

  update(project: Project | null, editor: EditorValues): EditorValues {
    let next = editor;
    if (project !== this.record) {
      this.awaitingRecord = false;
      // Waiters resume after this run has scheduled the save of the merged edit.
      this.notifyFreed();
      const kept = project !== null && this.superseded === project;
      next = this.sync(project, editor);
      // An answer older than the editor's text changes nothing while a newer save is on its way.
      if (kept && (this.timer !== null || this.inFlight.has(this.generation))) {
        this.shown = next;
        return next;
      }
    } else if (editor === this.shown) {
      return editor;
    }
    this.shown = next;
    this.run(project, next);
    return next;
  }

  /**
   * Holds the delayed save while another action writes the project and reloads the list, so a
   * save scheduled before that write cannot put the older values back over it. The returned
   * function ends the hold, telling whether the list was reloaded after the write; a save that
   * fell due meanwhile is scheduled again. After a reload, a save that falls due before the
   * reloaded record has reached the editor waits one more delay for it.
   */
  hold(): (reloaded?: boolean) => void {
    this.holds++;
    const recordAtHold = this.record;
    let released = false;
    return (reloaded = false) => {
      if (released) return;
      released = true;
      this.holds--;
      if (reloaded && this.record === recordAtHold) this.awaitingRecord = true;
      if (this.holds === 0 && this.dueWhileHeld && this.timer === null) this.run(this.record, this.shown);
      this.notifyFreed();
    };
  }

  /**
   * For a window about to close: stores at once every edit the editor still holds and resolves
   * when the saves under way have ended. An edit held by another action's write is stored as soon
   * as that write has ended and its record has reached the editor. A failure has been reported
   * already by the failed save; it does not reject.
   */
  async storeBeforeClose(): Promise<void> {
    while (this.holds > 0 || this.awaitingRecord) {
      await new Promise<void>((resolve) => this.freed.push(resolve));
    }
    await this.flush().catch(() => undefined);
  }

  /**
   * Stores at once a save that waits for its timer (or whose request failed) and waits until
   * every save request has ended; fails with the store's failure when the newest edit could not
   * be stored. A save held by another action's write, or waiting for the record that write
   * reloaded, is left to its hold.
   */
  async flush(): Promise<void> {
    const due = this.waiting ?? (this.unstored?.generation === this.generation ? this.unstored : null);
    if (due !== null && this.holds === 0 && !this.awaitingRecord) {
      this.cancelTimer();
      this.unstored = null;
      this.send(due.projectId, due.editor, due.generation);
    }
    while (this.requests.size > 0) await Promise.all(this.requests);
    if (this.unstored !== null && this.unstored.generation === this.generation) throw this.unstored.failure;
  }

  /** Cancels a waiting save; requests already sent still end as they would. */
  dispose(): void {
    this.cancelTimer();
    this.generation++;
  }

  private notifyFreed(): void {
    if (this.holds > 0 || this.awaitingRecord) return;
    for (const resolve of this.freed.splice(0)) resolve();
  }

  private sync(project: Project | null, editor: EditorValues): EditorValues {
    const previous = this.record;
    const superseded = this.superseded;
    const acknowledged = this.acknowledged;
    this.record = project;
    this.superseded = null;
    this.acknowledged = null;
    if ((previous?.id ?? null) !== (project?.id ?? null) || previous === null || project === null) {
      if (previous) this.storeAtOnce(previous, editor);
      this.session++;
      this.events.setSaveState("saved");
      return editorValuesOf(project);
    }
    if (superseded === project) return editor;
    const base = acknowledged?.projectId === project.id ? acknowledged.values : editorValuesOf(previous);
    return mergeEditorValues(editor, base, editorValuesOf(project));
  }

  private run(project: Project | null, editor: EditorValues): void {
    this.generation++;
    this.dueWhileHeld = false;
    this.unstored = null;
    this.cancelTimer();
    if (!project) return;
    if (editorMatchesRecord(editor, project)) {
      this.events.setSaveState("saved");
      return;
    }
    if (editor.name.trim() === "") {
      this.events.setSaveState("error");
      return;
    }
    this.events.setSaveState("saving");
    const generation = this.generation;
    const projectId = project.id;
    this.waiting = { projectId, editor, generation };
    const fire = () => {
      this.timer = null;
      this.waiting = null;
      if (this.holds > 0) {
        this.dueWhileHeld = true;
      } else if (this.awaitingRecord) {
        this.awaitingRecord = false;
        this.waiting = { projectId, editor, generation };
        this.timer = setTimeout(fire, this.delayMs);
      } else {
        this.send(projectId, editor, generation);
      }
    };
    this.timer = setTimeout(fire, this.delayMs);
  }

  /** An edit that waits when its project leaves the editor is stored right away. */
  private storeAtOnce(project: Project, editor: EditorValues): void {
    this.cancelTimer();
    if (editorMatchesRecord(editor, project) || editor.name.trim() === "") return;
    this.send(project.id, editor, this.generation);
  }

  private send(projectId: number, editor: EditorValues, generation: number): void {
    const session = this.session;
    this.running++;
    this.inFlight.add(generation);
    if (this.running === 1) this.events.setSaving(true);
    const values = { name: editor.name.trim(), systemPrompt: editor.systemPrompt, memory: editor.memory };
    const request: Promise<void> = this.events
      .save(projectId, values)
      .then(
        (stored) => {
          const current = generation === this.generation;
          if (current) {
            this.events.setSaveState("saved");
            if (session === this.session && this.record?.id === projectId) {
              this.acknowledged = { projectId, values: editor };
            }
          } else if (session === this.session && this.record?.id === projectId) {
            // A newer edit of this project is in the editor: the answer must not overwrite it.
            this.superseded = stored;
          }
          this.events.stored(stored);
        },
        (failure: unknown) => {
          if (generation === this.generation) {
            this.unstored = { projectId, editor, generation, failure };
            this.events.setSaveState("saving");
            this.events.failed(failure);
          } else if (this.record?.id !== projectId || session !== this.session) {
            // The edit has left the editor; nothing else would tell that it was not stored.
            this.events.failed(failure);
          }
        },
      )
      .finally(() => {
        this.running--;
        this.inFlight.delete(generation);
        this.requests.delete(request);
        if (this.running === 0) this.events.setSaving(false);
      });
    this.requests.add(request);
  }

  private cancelTimer(): void {
    this.waiting = null;
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }
}
