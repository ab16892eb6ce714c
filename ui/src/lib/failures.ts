/**
 * The text a failure shows in the error box: a command's error text unchanged, an error raised by
 * the page's own script as "{name}: {message}" (so "Error: ..." for a plain Error).
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  if (failure && typeof failure === "object" && "message" in failure) {
    const { name, message } = failure as { name?: unknown; message?: unknown };
    return `${typeof name === "string" && name ? name : "Error"}: ${String(message)}`;
  }
  return String(failure);
}
