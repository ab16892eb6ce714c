import { useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { placeMenu, type Box } from "../lib/menuPlacement";

/** The box in which an element can be seen: its nearest scrolling ancestor's, else the window's. */
function clipBoxOf(element: HTMLElement): Box {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "hidden") return parent.getBoundingClientRect();
  }
  return { top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth };
}

interface MenuProps {
  /** The button that opens the menu; the menu stands by it. */
  anchor: RefObject<HTMLElement | null>;
  className?: string;
  children: ReactNode;
}

/**
 * A pop-up menu by its button. It stands in fixed position, so the scrolling list that holds its
 * button does not clip it, above every part of the page except the modal dialogs, and fully inside
 * the window: under its button, or above it where there is no room below. It stays next to its
 * button in the document, so the keyboard reaches its entries right after the button. It follows
 * its button while open (the list scrolling, the window resizing, a drawer sliding) and hides while
 * the button is out of view.
 */
export function Menu({ anchor, className = "", children }: MenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    let frame = 0;
    let applied = "";
    let left = 0;
    let top = 0;
    const place = () => {
      const menu = menuRef.current;
      const button = anchor.current;
      if (menu && button) {
        const placement = placeMenu(
          button.getBoundingClientRect(),
          clipBoxOf(button),
          { width: menu.offsetWidth, height: menu.scrollHeight },
          { width: window.innerWidth, height: window.innerHeight },
        );
        // Inside a sliding drawer, fixed positions are the drawer's own: measure where the drawer's
        // origin stands in the window and place the menu from there.
        const box = menu.getBoundingClientRect();
        const originLeft = box.left - left;
        const originTop = box.top - top;
        left = placement.left - originLeft;
        top = placement.top - originTop;
        const key = JSON.stringify([left, top, placement.maxHeight, placement.visible]);
        if (key !== applied) {
          applied = key;
          menu.style.top = `${top}px`;
          menu.style.left = `${left}px`;
          menu.style.maxHeight = placement.maxHeight === null ? "" : `${placement.maxHeight}px`;
          menu.style.visibility = placement.visible ? "" : "hidden";
        }
      }
      frame = window.requestAnimationFrame(place);
    };
    place();
    return () => window.cancelAnimationFrame(frame);
  }, [anchor]);

  return (
    <div
      ref={menuRef}
      role="menu"
      style={{ position: "fixed", top: 0, left: 0 }}
      className={`z-45 flex flex-col overflow-y-auto rounded-[14px] border border-card-line-strong bg-card p-1 shadow-raised ${className}`}
    >
      {children}
    </div>
  );
}
