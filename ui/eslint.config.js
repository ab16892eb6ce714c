import js from "@eslint/js";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

/*
 * The page's layers, from the bottom: lib (plain modules and shared types), components (shared UI),
 * features (one folder per concern), app (the frame that puts the features together) and App.
 * A layer imports only from the layers below it; a feature imports another feature only through
 * that feature's index.ts, and no chain of imports, types included, comes back to where it started.
 */
const deepFeatureImport = {
  regex: "^\\.\\./[^./][^/]*/",
  message: 'Import another feature through its index.ts ("../<feature>"), not its inner files.',
};
const upwardFromFeature = {
  regex: "^\\.\\./\\.\\./(app|App|features)(/|$)",
  message: 'A feature does not import the app frame; other features go through "../<feature>".',
};
const deepFeatureFromApp = {
  regex: "(^|/)features/[^/]+/",
  message: 'Import a feature through its index.ts ("features/<feature>"), not its inner files.',
};
const featureFromShared = {
  regex: "(^|/)(features|app|App)(/|$)",
  message: "lib/ and components/ are shared by every feature and import no feature and no app code.",
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  importX.flatConfigs.typescript,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    settings: {
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "./tsconfig.json" })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { includeTypes: true }],
      "import-x/no-self-import": "error",
      "import-x/no-duplicates": "error",
      "import-x/no-unresolved": "error",
      // The attachment text cleaners match control and joining characters on purpose.
      "no-control-regex": "off",
      "no-misleading-character-class": "off",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/features/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [deepFeatureImport, upwardFromFeature] }] },
  },
  {
    // A page test of a feature may render the whole App.
    files: ["src/features/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [deepFeatureImport] }] },
  },
  {
    files: ["src/app/**/*.{ts,tsx}", "src/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [deepFeatureFromApp] }] },
  },
  {
    files: ["src/lib/**/*.{ts,tsx}", "src/components/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [featureFromShared] }] },
  },
);
