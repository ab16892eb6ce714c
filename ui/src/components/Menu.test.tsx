import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { Menu } from "./Menu";

function Row() {
  const button = useRef<HTMLButtonElement>(null);
  return (
    <div style={{ overflowY: "auto" }}>
      <button ref={button} type="button">
        Acciones
      </button>
      <Menu anchor={button}>
        <button type="button" role="menuitem">
          Editar nombre
        </button>
      </Menu>
      <button type="button">Siguiente fila</button>
    </div>
  );
}

describe("Menu", () => {
  it("stays next to its button, so the keyboard reaches its entries right after it", async () => {
    const user = userEvent.setup();
    render(<Row />);
    const menu = screen.getByRole("menu");
    expect(menu.style.position).toBe("fixed");
    screen.getByRole("button", { name: "Acciones" }).focus();
    await user.tab();
    expect(screen.getByRole("menuitem", { name: "Editar nombre" })).toHaveFocus();
  });
});
