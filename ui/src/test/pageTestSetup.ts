import { afterEach, beforeEach, vi } from "vitest";
import { startedModelHistoryKey } from "../lib/constants";

/**
 * The set-up of a test file that draws the whole page over the fake shell: the one-time reset of the
 * recent models counts as done, React's console noise is muted, and every stub, global, timer and
 * shell a test installed is taken back after it.
 */
export function preparePageTests() {
  beforeEach(() => {
    window.localStorage.setItem(startedModelHistoryKey, "true");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    delete window.corvixShell;
  });
}
