import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useConcernValue } from "./concernContext";

describe("useConcernValue", () => {
  it("keeps its identity until a member changes, and its functions call the latest render's", () => {
    const items = [1, 2];
    const { result, rerender } = renderHook(
      ({ count, list }: { count: number; list: number[] }) => useConcernValue({ count, list, read: () => count }),
      { initialProps: { count: 1, list: items } },
    );
    const first = result.current;

    rerender({ count: 1, list: [1, 2] });
    expect(result.current).toBe(first);
    expect(result.current.list).toBe(items);

    rerender({ count: 2, list: [1, 2] });
    expect(result.current).not.toBe(first);
    expect(result.current.count).toBe(2);
    expect(result.current.read).toBe(first.read);
    expect(first.read()).toBe(2);

    const second = result.current;
    rerender({ count: 2, list: [2, 1] });
    expect(result.current).not.toBe(second);
    expect(result.current.list).toEqual([2, 1]);
  });
});
