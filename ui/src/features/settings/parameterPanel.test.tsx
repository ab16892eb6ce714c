import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import App from "../../App";
import { installFakeShell } from "../../test/fakeShell";
import { preparePageTests } from "../../test/pageTestSetup";

const rangeOf = (name: string) => {
  const slider = screen.getByRole("slider", { name });
  return [slider.getAttribute("min"), slider.getAttribute("max"), slider.getAttribute("step")];
};

preparePageTests();

describe("the parameter panel's two tabs", () => {
  it("give each slider the same range and step, and the number fields none", async () => {
    installFakeShell();
    const user = userEvent.setup();
    render(<App />);
    await waitFor(() => expect(screen.queryByText("Preparando Corvix...")).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: /Ajustes del modelo/ }));

    expect(rangeOf("Creatividad")).toEqual(["0", "2", "0.05"]);
    expect(rangeOf("Variedad")).toEqual(["0", "1", "0.01"]);
    expect(rangeOf("Respuesta")).toEqual(["256", "4096", "128"]);
    for (const name of ["Memoria del chat", "Uso de GPU", "Trabajo de CPU"]) {
      const field = screen.getByRole("spinbutton", { name });
      expect([field.getAttribute("min"), field.getAttribute("max"), field.getAttribute("step")]).toEqual([
        null,
        null,
        null,
      ]);
    }

    await user.click(screen.getByRole("tab", { name: "Avanzado" }));
    expect(rangeOf("Temperature")).toEqual(["0", "2", "0.05"]);
    expect(rangeOf("Top P")).toEqual(["0", "1", "0.01"]);
    expect(screen.queryByRole("slider", { name: "Max tokens" })).toBeNull();
    expect(screen.getAllByRole("spinbutton").map((field) => field.getAttribute("aria-label"))).toEqual([
      "Max tokens",
      "Context size",
      "GPU layers",
      "Threads",
    ]);
  });
});
