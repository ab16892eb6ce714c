import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { keepSoftHyphens } from "./src/features/attachments/pdfWorkerSoftHyphens.js";

/** The page folder of the PDF library's data files (pdfLibraryDataFolder in the page's PDF reader). */
const pdfLibraryDataFolder = "pdfjs";

/**
 * The PDF library's data files as page files: every packed character map (cmaps/), and of the
 * standard font data (standard_fonts/) the two fonts the library asks for when it does not render
 * (Symbol and ZapfDingbats; it takes the others from the system), with their licence.
 */
function pdfLibraryData(): Plugin {
  const pdfjs = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));
  const files = [
    ...readdirSync(join(pdfjs, "cmaps"))
      .filter((name) => name.endsWith(".bcmap") || name === "LICENSE")
      .map((name) => `cmaps/${name}`),
    ...["FoxitSymbol.pfb", "FoxitDingbats.pfb", "LICENSE_FOXIT"].map((name) => `standard_fonts/${name}`),
  ];
  return {
    name: "pdf-library-data",
    apply: "build",
    generateBundle() {
      for (const file of files) {
        this.emitFile({ type: "asset", fileName: `${pdfLibraryDataFolder}/${file}`, source: readFileSync(join(pdfjs, file)) });
      }
    },
  };
}

/** The import of the PDF library's parser script as a page file (in pdfLibrary.ts). */
const pdfWorkerImport = "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";

/**
 * The PDF library's parser script as a page file of its own that keeps soft hyphens in the text
 * (`keepSoftHyphens`); the build fails when the script does not take that change.
 */
function pdfWorkerKeepingSoftHyphens(): Plugin {
  const resolved = "\0pdf-worker-url";
  return {
    name: "pdf-worker-soft-hyphens",
    apply: "build",
    enforce: "pre",
    resolveId: (id) => (id === pdfWorkerImport ? resolved : null),
    load(id) {
      if (id !== resolved) return null;
      const script = join(dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json")), "legacy/build/pdf.worker.min.mjs");
      const source = keepSoftHyphens(readFileSync(script, "utf8"));
      const reference = this.emitFile({ type: "asset", name: "pdf.worker.min.mjs", source });
      return `export default import.meta.ROLLUP_FILE_URL_${reference};`;
    },
  };
}

// Build-time settings the page reads as constants (see src/buildConfig.ts).
const downloadUrl = process.env.CORVIX_DOWNLOAD_URL ?? "https://corvix.vrek.dev/descargas";

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfLibraryData(), pdfWorkerKeepingSoftHyphens()],
  define: {
    __CORVIX_DOWNLOAD_URL__: JSON.stringify(downloadUrl),
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022" },
  // Module workers: the attachment reader's worker loads the PDF library as a chunk of its own.
  worker: { format: "es", plugins: () => [pdfWorkerKeepingSoftHyphens()] },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    // Whole-page tests take seconds on a loaded machine; the default 5 s fails them spuriously.
    testTimeout: 30_000,
  },
});
