import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";

/** A select without the native arrow, with a chevron at its right edge. */
export function SelectField({ className = "", children, ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <div className="relative">
      <select
        {...props}
        className={`w-full appearance-none truncate rounded-[12px] border border-[#e0d7c8] bg-white py-2 pr-9 pl-3 text-[12px] text-[#231f16] outline-none focus:border-[#315bf5] disabled:cursor-not-allowed disabled:opacity-60 ${className}`}
      >
        {children}
      </select>
      <ChevronDown
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-3 size-4 -translate-y-1/2 text-[#7a705d]"
      />
    </div>
  );
}
