import { createContext, useContext, type Context } from "react";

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
