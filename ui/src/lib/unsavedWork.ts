// Work on a screen that is not stored yet (a till with items in its cart). An update of the
// program waits while any is reported, so a reload never throws it away.
//
//   useUnsavedWork(lines.length > 0);        // in the screen
//   await whenNoUnsavedWork();               // before reloading for an update
import { useEffect } from 'preact/hooks';
import { createStore } from './store';

// How many screens report unsaved work now.
export const unsavedWork = createStore(0);

export function useUnsavedWork(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    unsavedWork.set(unsavedWork.get() + 1);
    return () => unsavedWork.set(unsavedWork.get() - 1);
  }, [active]);
}

export function whenNoUnsavedWork(): Promise<void> {
  if (unsavedWork.get() === 0) return Promise.resolve();
  return new Promise((done) => {
    const off = unsavedWork.subscribe((n) => {
      if (n > 0) return;
      off();
      done();
    });
  });
}
