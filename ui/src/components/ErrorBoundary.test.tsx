import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

function Broken(): never {
  throw new Error("dibujo roto");
}

describe("ErrorBoundary", () => {
  it("shows the failure instead of a blank area", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("Error: dibujo roto");
    expect(screen.getByRole("button", { name: "Reintentar" })).toBeInTheDocument();
  });
});
