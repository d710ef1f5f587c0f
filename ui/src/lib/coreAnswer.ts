// Asks the core now, again on every named event and on reload(); only the newest question's
// answer is kept, and none arrives after unmounting. `deps` say when `ask` asks something else.
//
//   const { value, error, reload } = useCoreAnswer(() => call('sync_badge', args), [id], ['sync_outbox']);
import { useEffect, useRef, useState } from 'preact/hooks';
import { onEvent } from '../bridge';

export interface CoreAnswer<T> {
  value: T | null;
  // The failure of the newest question; the last good value stays.
  error: unknown;
  // True until the first answer or failure.
  loading: boolean;
  reload: () => void;
}

export function useCoreAnswer<T>(ask: () => Promise<T>, deps: unknown[], events: string[] = []): CoreAnswer<T> {
  const [state, setState] = useState<{ value: T | null; error: unknown; loading: boolean }>({
    value: null,
    error: null,
    loading: true,
  });
  const reload = useRef<() => void>(() => {});
  useEffect(() => {
    let live = true;
    let asked = 0;
    const load = () => {
      const mine = ++asked;
      const current = () => live && mine === asked;
      ask().then(
        (value) => current() && setState({ value, error: null, loading: false }),
        (error) => current() && setState((s) => ({ value: s.value, error, loading: false })),
      );
    };
    reload.current = load;
    load();
    const off = events.length ? onEvent((event) => events.includes(event) && load()) : () => {};
    return () => {
      live = false;
      off();
    };
  }, deps);
  return { ...state, reload: () => reload.current() };
}
