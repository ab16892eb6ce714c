import { useMemo, useRef } from "react";

/**
 * Tickets that keep a late load from overwriting newer state. Loads are never cancelled: each load
 * takes a ticket for its list, and every other write of that list takes one too; a load applies its
 * result only while its ticket is still the newest for that list.
 */
export function useLoadTicket<Name extends string>() {
  const tickets = useRef<Partial<Record<Name, number>>>({});
  return useMemo(
    () => ({
      take(name: Name): number {
        const next = (tickets.current[name] ?? 0) + 1;
        tickets.current[name] = next;
        return next;
      },
      /** The newest ticket taken for a list, without taking one. */
      current(name: Name): number {
        return tickets.current[name] ?? 0;
      },
      isNewest(name: Name, ticket: number): boolean {
        return tickets.current[name] === ticket;
      },
    }),
    [],
  );
}
