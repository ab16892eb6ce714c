import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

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

// Build-time settings the page reads as constants (see src/buildConfig.ts).
const downloadUrl = process.env.CORVIX_DOWNLOAD_URL ?? "https://corvix.vrek.dev/descargas";

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfLibraryData()],
  define: {
    __CORVIX_DOWNLOAD_URL__: JSON.stringify(downloadUrl),
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022" },
  // Module workers: the attachment reader's worker loads the PDF library as a chunk of its own.
  worker: { format: "es" },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    // Whole-page tests take seconds on a loaded machine; the default 5 s fails them spuriously.
    testTimeout: 30_000,
  },
});
