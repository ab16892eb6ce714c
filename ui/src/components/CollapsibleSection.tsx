import { ChevronDown, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

interface CollapsibleSectionProps {
  title: string;
  icon: LucideIcon;
  expanded: boolean;
  onToggle: () => void;
  testId?: string;
  children: ReactNode;
}

/**
 * A card of the right column whose whole header is a button that opens and closes it. The button
 * reports the state through aria-expanded and its chevron turns while the section is open; the
 * body is not drawn while closed.
 */
export function CollapsibleSection({ title, icon: Icon, expanded, onToggle, testId, children }: CollapsibleSectionProps) {
  return (
    <section
      data-testid={testId}
      className="flex shrink-0 flex-col rounded-card border border-card-line bg-card p-4 shadow-card"
    >
      <button
        type="button"
        aria-expanded={expanded}
        onClick={onToggle}
        className="flex w-full items-center gap-2 text-left text-[14px] font-semibold text-title"
      >
        <Icon aria-hidden="true" className="size-4 shrink-0 text-secondary" />
        <span className="min-w-0 flex-1">{title}</span>
        <ChevronDown
          aria-hidden="true"
          data-testid="section-chevron"
          className={`size-4 shrink-0 text-secondary transition-transform duration-200 ${expanded ? "rotate-180" : ""}`}
        />
      </button>
      {expanded ? <div className="mt-4 flex flex-col gap-4">{children}</div> : null}
    </section>
  );
}
