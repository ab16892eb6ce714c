import { X } from "lucide-react";

/** The close button of a drawer's header; shown on narrow windows only. */
export function DrawerCloseButton({ onClose }: { onClose: () => void }) {
  return (
    <button
      type="button"
      title="Cerrar panel"
      aria-label="Cerrar panel"
      onClick={onClose}
      className="inline-flex size-8 shrink-0 items-center justify-center rounded-field-sm text-secondary hover:bg-idle-tint lg:hidden"
    >
      <X aria-hidden="true" className="size-4" />
    </button>
  );
}
