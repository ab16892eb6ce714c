export { ModelCard } from "./ModelCard";
export { ModelLibraryContext, useModelLibrary, useModelLibraryState, type ModelLibraryState } from "./useModelLibrary";
