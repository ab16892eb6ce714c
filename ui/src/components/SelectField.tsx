import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";

/** A select without the native arrow, with a chevron at its right edge. */
export function SelectField({ className = "", children, ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <div className="relative">
      <select
        {...props}
        className={`w-full appearance-none truncate rounded-field-sm border border-card-line-strong bg-white py-2 pr-9 pl-3 text-[12px] text-ink outline-none focus:border-accent disabled:cursor-not-allowed disabled:opacity-60 ${className}`}
      >
        {children}
      </select>
      <ChevronDown
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-3 size-4 -translate-y-1/2 text-secondary"
      />
    </div>
  );
}
