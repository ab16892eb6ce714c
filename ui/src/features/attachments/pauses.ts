/** Texts and outputs longer than this give the page a turn between two passes over them. */
export const pauseAbove = 1 << 20;

/**
 * Lets the page draw and take input. Awaiting a stream alone does not: its promises chain as
 * microtasks, which run before any timer, input or drawing.
 */
export function pauseForThePage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Runs text passes in order, pausing for the page before each pass over a long text. */
export async function runSteps(text: string, steps: readonly ((text: string) => string)[]): Promise<string> {
  let t = text;
  for (const step of steps) {
    if (t.length > pauseAbove) await pauseForThePage();
    t = step(t);
  }
  return t;
}
