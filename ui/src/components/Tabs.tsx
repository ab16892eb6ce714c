interface TabsProps<T extends string> {
  options: readonly { id: T; label: string }[];
  /** The chosen option; a value matching none shows none as chosen. */
  selected: string;
  onSelect: (id: T) => void;
  /**
   * "tabs": a full-width tab bar over the panel it switches (tab roles); "switch": a small inline
   * switch of pressed buttons, for a setting.
   */
  variant: "tabs" | "switch";
}

const variants = {
  tabs: { bar: "grid grid-cols-2 gap-1 rounded-[14px] border border-well-line bg-well p-1", option: "py-1.5" },
  switch: { bar: "inline-flex rounded-field-sm border border-well-line bg-well p-0.5", option: "py-1" },
} as const;

/** A row of options in a light box; the chosen one is white and raised. */
export function Tabs<T extends string>({ options, selected, onSelect, variant }: TabsProps<T>) {
  const style = variants[variant];
  return (
    <div role={variant === "tabs" ? "tablist" : undefined} className={style.bar}>
      {options.map((option) => {
        const chosen = selected === option.id;
        return (
          <button
            key={option.id}
            type="button"
            role={variant === "tabs" ? "tab" : undefined}
            aria-selected={variant === "tabs" ? chosen : undefined}
            aria-pressed={variant === "switch" ? chosen : undefined}
            onClick={() => onSelect(option.id)}
            className={`rounded-[10px] px-3 ${style.option} text-[12px] font-semibold ${
              chosen ? "bg-white text-heading-strong shadow-raised" : "text-secondary"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
