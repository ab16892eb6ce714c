import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MarkdownMessage } from "./MarkdownMessage";

function renderMarkdown(content: string) {
  return render(<MarkdownMessage content={content} />).container.firstElementChild as HTMLElement;
}

describe("MarkdownMessage", () => {
  it("renders blocks with the page's classes and drops the library's attributes", () => {
    const root = renderMarkdown(
      "3. tres\n4. cuatro\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n- [x] hecho\n\nun `trozo` aqui\n\n```js extra\nconst a = 1;\n\n```",
    );
    expect(root).toHaveClass("min-w-0", "max-w-full", "break-words");
    const ol = root.querySelector("ol")!;
    expect(ol).not.toHaveAttribute("start");
    expect(ol).toHaveClass("list-decimal");
    const table = root.querySelector("div.overflow-x-auto > table")!;
    expect(table).toHaveClass("min-w-full", "border-collapse");
    expect(root.querySelector("th")).not.toHaveAttribute("style");
    expect(root.querySelector("td")).toHaveClass("align-top");
    expect(root.querySelector("ul")).not.toHaveClass("contains-task-list");
    expect(root.querySelector("input[type=checkbox]")).toBeChecked();
    const span = root.querySelector("p > code")!;
    expect(span).toHaveClass("font-mono", "bg-inline-code");
    expect(span).toHaveTextContent("trozo");
    const block = root.querySelector("pre > code")!;
    expect(block.className).toBe("language-js block min-w-max");
    expect(block.textContent).toBe("const a = 1;\n");
    expect(root.querySelector("pre")).toHaveClass("bg-code");
  });

  it("raw HTML stays literal text", () => {
    const root = renderMarkdown('hola <b>negrita</b> <img src="http://h/x.png">\n\n<script>alert(1)</script>');
    expect(root.querySelector("b, img, script")).toBeNull();
    expect(root.textContent).toContain("<b>negrita</b>");
    expect(root.textContent).toContain("<script>alert(1)</script>");
  });

  it("images other than embedded data show their alt text and are never loaded", () => {
    const root = renderMarkdown(
      "![secreto](http://host/p?data=1) ![](https://h/sin-alt.png) ![local](file:///etc/x.png) ![ok](data:image/png;base64,iVBORw0KGgo=)",
    );
    const images = root.querySelectorAll("img");
    expect(images).toHaveLength(1);
    expect(images[0]).toHaveAttribute("src", "data:image/png;base64,iVBORw0KGgo=");
    expect(root.textContent).toContain("secreto");
    expect(root.textContent).toContain("https://h/sin-alt.png");
    expect(root.textContent).toContain("local");
  });

  it.each([
    ["https://example.com/a", "https://example.com/a"],
    ["http://example.com", "http://example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["corvix://localhost/index.html", null],
    ["index.html", null],
  ])("a link to %s keeps href %s", (href, expected) => {
    const root = renderMarkdown(`[enlace](${href})`);
    const anchor = root.querySelector("a")!;
    expect(anchor).toHaveTextContent("enlace");
    if (expected === null) expect(anchor).not.toHaveAttribute("href");
    else expect(anchor).toHaveAttribute("href", expected);
  });
});
