import { LoaderCircle } from "lucide-react";

/** The only thing drawn while the start-up sequence runs. */
export function LoadingScreen() {
  return (
    <div className="flex h-screen w-screen items-center justify-center bg-[#f3efe6]">
      <div className="flex items-center gap-3 rounded-[24px] border border-[#ddd5c6] bg-white px-6 py-4 shadow-[0_18px_50px_rgba(58,49,32,0.08)]">
        <LoaderCircle aria-hidden="true" className="size-[18px] animate-spin text-[#315bf5]" />
        <span className="text-[14px] font-medium text-[#4c4639]">Preparando Corvix...</span>
      </div>
    </div>
  );
}
