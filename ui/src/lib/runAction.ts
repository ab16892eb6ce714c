/**
 * Runs one user action that awaits commands: a failure ends the action and goes to `showError`,
 * and `finish`, when given, runs at the end whether the action succeeded or not.
 */
export async function runAction(
  showError: (failure: unknown) => void,
  action: () => Promise<void>,
  finish?: () => void,
): Promise<void> {
  try {
    await action();
  } catch (failure) {
    showError(failure);
  } finally {
    finish?.();
  }
}
