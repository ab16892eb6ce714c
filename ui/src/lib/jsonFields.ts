/** A JSON object's fields, as read from a server's answer whose shape is not trusted. */
export type Fields = Record<string, unknown>;

/** `value` as an object's fields when it is a JSON object (not an array), else null. */
export function asFields(value: unknown): Fields | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : null;
}
