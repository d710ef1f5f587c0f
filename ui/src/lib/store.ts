// A value that several components follow: set it anywhere, every component that reads it with
// useStore re-renders.
//
//   const open = createStore(false);
//   open.set(true);
//   const isOpen = useStore(open);
import { useEffect, useState } from 'preact/hooks';

export interface Store<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(next) {
      value = next;
      listeners.forEach((l) => l(next));
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export function useStore<T>(store: Store<T>): T {
  const [value, setValue] = useState<T>(store.get());
  useEffect(() => {
    const off = store.subscribe(setValue);
    setValue(store.get());
    return off;
  }, [store]);
  return value;
}
