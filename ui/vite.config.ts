import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Build-time settings the page reads as constants (see src/buildConfig.ts).
const downloadUrl = process.env.CORVIX_DOWNLOAD_URL ?? "https://corvix.vrek.dev/descargas";

export default defineConfig({
  plugins: [react(), tailwindcss()],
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
