import { describe, expect, it } from "vitest";
import { reloadNoticeOf } from "./pageReload";

describe("reloadNoticeOf", () => {
  it.each([
    ["corvix://localhost/index.html", null, null],
    ["corvix://localhost/index.html?recargada=fallo", /se cerró por un fallo/, "corvix://localhost/index.html"],
    ["corvix://localhost/index.html?recargada=memoria", /sin memoria/, "corvix://localhost/index.html"],
    ["corvix://localhost/index.html?x=1&recargada=%3Cb%3E", /se cerró por un fallo/, "corvix://localhost/index.html?x=1"],
    ["no es una direccion", null, null],
  ])("%s", (href, notice, cleaned) => {
    const result = reloadNoticeOf(href);
    if (notice === null) expect(result.notice).toBeNull();
    else expect(result.notice).toMatch(notice);
    expect(result.cleaned).toBe(cleaned);
  });
});
