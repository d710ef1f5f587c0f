// The stack of open layers (dialogs, side sheets, confirmations): Escape closes only the top one,
// and focus is kept inside it.
//
//   useLayer(onClose);   // in a layer component; pushed on mount, removed on unmount
import { useEffect, useRef } from 'preact/hooks';

interface Layer {
  // Layers are numbered as they first render: a parent before its children, an earlier layer
  // before a later one. The highest number is the top.
  order: number;
  close: () => void;
}

const stack: Layer[] = [];
let listening = false;
let nextOrder = 1;

function onKey(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || stack.length === 0) return;
  e.preventDefault();
  stack.reduce((top, l) => (l.order > top.order ? l : top)).close();
}

export function useLayer(onClose: () => void): void {
  const latest = useRef(onClose);
  latest.current = onClose;
  const order = useRef(0);
  if (!order.current) order.current = nextOrder++;
  useEffect(() => {
    const layer: Layer = { order: order.current, close: () => latest.current() };
    stack.push(layer);
    if (!listening) {
      window.addEventListener('keydown', onKey);
      listening = true;
    }
    return () => {
      stack.splice(stack.indexOf(layer), 1);
      if (stack.length === 0) {
        window.removeEventListener('keydown', onKey);
        listening = false;
      }
    };
  }, []);
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Moves focus into the layer (its `initial` element, else the first focusable one), keeps Tab
// inside it, and gives focus back to what had it before once the layer goes.
export function useFocusInside(box: { current: HTMLElement | null }, initial?: { current: HTMLElement | null }): void {
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const el = box.current;
    (initial?.current ?? el?.querySelector<HTMLElement>(FOCUSABLE) ?? el)?.focus();
    const trap = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || !el) return;
      const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (e.shiftKey && document.activeElement === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    };
    el?.addEventListener('keydown', trap);
    return () => {
      el?.removeEventListener('keydown', trap);
      opener?.focus?.();
    };
  }, []);
}
