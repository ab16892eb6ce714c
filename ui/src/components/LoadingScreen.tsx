import { LoaderCircle } from "lucide-react";

/** The only thing drawn while the start-up sequence runs. */
export function LoadingScreen() {
  return (
    <div className="flex h-screen w-screen items-center justify-center bg-page">
      <div className="flex items-center gap-3 rounded-card border border-handle-line bg-card px-6 py-4 shadow-loading">
        <LoaderCircle aria-hidden="true" className="size-[18px] animate-spin text-accent" />
        <span className="text-[14px] font-medium text-loading-text">Preparando Corvix...</span>
      </div>
    </div>
  );
}
