import { createContext, useContext, useRef, type Context } from "react";

/**
 * A context for one concern's state and the hook that reads it. The page's root creates each
 * concern's state once and provides it; components read it through the hook.
 */
export function concernContext<T>(name: string): [Context<T | null>, () => T] {
  const context = createContext<T | null>(null);
  context.displayName = name;
  function useConcern(): T {
    const value = useContext(context);
    if (value === null) throw new Error(`${name} is read outside its provider`);
    return value;
  }
  return [context, useConcern];
}

function sameArray(a: unknown, b: unknown): boolean {
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, index) => Object.is(item, b[index]));
}

/**
 * A concern's value that keeps its identity while nothing in it changed, so that the components
 * reading the concern draw again only when it did. Each function is handed out as a wrapper that
 * stays the same for the life of the concern and calls the function of the latest render; a new
 * object is made only when some other member changed (a list counts as unchanged while it holds the
 * same items in the same order).
 */
export function useConcernValue<T extends object>(value: T): T {
  const latest = useRef(value);
  latest.current = value;
  const wrappers = useRef(new Map<PropertyKey, unknown>());
  const previous = useRef<T | null>(null);

  const next = {} as Record<PropertyKey, unknown>;
  let changed = previous.current === null;
  for (const key of Object.keys(value) as (keyof T & string)[]) {
    const member = value[key];
    if (typeof member === "function") {
      let wrapper = wrappers.current.get(key);
      if (wrapper === undefined) {
        wrapper = (...args: unknown[]) => (latest.current[key] as (...a: unknown[]) => unknown)(...args);
        wrappers.current.set(key, wrapper);
      }
      next[key] = wrapper;
    } else {
      const before = previous.current?.[key];
      next[key] = sameArray(before, member) ? before : member;
    }
    if (!changed && !Object.is(next[key], previous.current?.[key])) changed = true;
  }
  if (!changed && Object.keys(previous.current!).length === Object.keys(next).length) return previous.current!;
  previous.current = next as T;
  return previous.current;
}
