import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// A whole-page render can take seconds on a loaded machine: findBy* and waitFor poll for their
// condition up to this long (the default 1 s fails them spuriously; a met condition ends the wait).
configure({ asyncUtilTimeout: 10_000 });

afterEach(cleanup);
