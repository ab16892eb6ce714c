import { describe, expect, it } from "vitest";
import {
  buildRecentModels,
  fileNameOf,
  formatGb,
  isProjectorPath,
  mergeRecentModels,
  modelFolderLabel,
  modelLabel,
  parentFolderOf,
} from "./models";
import type { GgufModel } from "./types";

function model(overrides: Partial<GgufModel>): GgufModel {
  return {
    name: "m.gguf",
    path: "/m/m.gguf",
    size_gb: 1,
    relativePath: "m.gguf",
    mmprojPath: null,
    mmprojRelativePath: null,
    hasVision: false,
    ...overrides,
  };
}

describe("path texts", () => {
  it.each([
    ["/models/qwen/qwen.gguf", "qwen.gguf", "/models/qwen"],
    ["C:\\Modelos\\llama.gguf", "llama.gguf", "C:\\Modelos"],
    ["C:\\Modelos/mixto\\a.gguf", "a.gguf", "C:\\Modelos/mixto"],
    ["/models/dir/", "", "/models"],
    ["/models/dir//\\", "", "/models"],
    ["suelto.gguf", "suelto.gguf", "suelto.gguf"],
    ["/raiz.gguf", "raiz.gguf", ""],
  ])("%s", (path, fileName, parent) => {
    expect(fileNameOf(path)).toBe(fileName);
    expect(parentFolderOf(path)).toBe(parent);
  });

  it.each([
    ["qwen.gguf", "raiz"],
    ["familia/qwen.gguf", "familia"],
    ["a\\b\\c.gguf", "a/b"],
    ["a/b\\c.gguf", "a/b"],
  ])("folder label of %s is %s", (relativePath, label) => {
    expect(modelFolderLabel(relativePath)).toBe(label);
  });

  it.each([
    ["/m/mmproj-f16.gguf", true],
    ["C:\\m\\MMPROJ-model.GGUF", true],
    ["/mmproj/model.gguf", false],
    ["/m/mmproj.bin", false],
    ["", false],
    [null, false],
  ])("isProjectorPath(%s) is %s", (path, expected) => {
    expect(isProjectorPath(path)).toBe(expected);
  });
});

describe("labels and sizes", () => {
  it("labels a model in the scanned folder with its projector", () => {
    expect(
      modelLabel(model({ name: "qwen.gguf", size_gb: 4.37, relativePath: "qwen.gguf", mmprojPath: "/m/mmproj-qwen.gguf" })),
    ).toBe("qwen.gguf - raiz (4.4 GB) - Visión");
  });

  it("labels a model in a sub-folder without a projector, and a projector that is not named mmproj", () => {
    expect(modelLabel(model({ name: "big.gguf", size_gb: 10.04, relativePath: "grandes\\big.gguf" }))).toBe(
      "big.gguf - grandes (10.0 GB)",
    );
    expect(modelLabel(model({ name: "x.gguf", size_gb: 0, mmprojPath: "/m/vision.gguf" }))).toBe("x.gguf - raiz (0.0 GB)");
  });

  it("prints sizes with one decimal", () => {
    expect(formatGb(10.04)).toBe("10.0 GB");
    expect(formatGb(0)).toBe("0.0 GB");
    expect(formatGb(4.37)).toBe("4.4 GB");
  });
});

describe("mergeRecentModels", () => {
  it("trims, drops blanks and lower-case duplicates, keeping the first in its own case", () => {
    const stored = ["  /m/A.gguf  ", "/M/a.GGUF", "", "/m/B.gguf"];
    expect(mergeRecentModels(stored)).toEqual(["/m/A.gguf", "/m/B.gguf"]);
    expect(mergeRecentModels(stored, "/m/B.gguf")).toEqual(["/m/B.gguf", "/m/A.gguf"]);
  });

  it("keeps eight entries, dropping the oldest, and moves a model to the head in its new case", () => {
    const eight = Array.from({ length: 8 }, (_, i) => `/m/${i}.gguf`);
    expect(mergeRecentModels(eight, "/m/nuevo.gguf")).toEqual(["/m/nuevo.gguf", ...eight.slice(0, 7)]);
    expect(mergeRecentModels(["/m/a.gguf", "/m/b.gguf"], "/M/B.gguf")).toEqual(["/M/B.gguf", "/m/a.gguf"]);
  });

  it("ignores absent and blank newest values and entries", () => {
    expect(mergeRecentModels([null, undefined, "   ", "/x.gguf"], "  ")).toEqual(["/x.gguf"]);
    expect(mergeRecentModels([], null)).toEqual([]);
  });

  it("titles entries by the library label, or by the file name when not in the library", () => {
    const library = [model({ name: "a.gguf", path: "/m/a.gguf", relativePath: "a.gguf", size_gb: 2 })];
    expect(buildRecentModels([" /m/a.gguf ", "/otra/b.gguf"], library)).toEqual([
      { path: "/m/a.gguf", title: "a.gguf - raiz (2.0 GB)" },
      { path: "/otra/b.gguf", title: "b.gguf" },
    ]);
  });
});
