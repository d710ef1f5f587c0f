// Follows one of the core's read models: subscribes on mount, shows every result the core pushes
// ("read_model" events, sent again after every change of the tables the model reads), and
// unsubscribes on unmount or when the model or its arguments change.
//
//   const users = useReadModel<UserRow[]>('loadUsers');
//   if (users.status === 'ready') users.value.map(...)
import { useEffect, useState } from 'preact/hooks';
import { onEvent } from '../bridge';
import { call, type ReadModelUpdate } from '../commands';

export interface ReadModelState<T> {
  status: 'loading' | 'ready' | 'error';
  value: T | null;
  error: string | null;
}

export function useReadModel<T>(model: string, args: Record<string, unknown> = {}): ReadModelState<T> {
  const [state, setState] = useState<ReadModelState<T>>({ status: 'loading', value: null, error: null });
  const key = model + JSON.stringify(args);
  useEffect(() => {
    let live = true;
    let subscription: number | null = null;
    // Results can arrive before the subscription's id does: keep the newest of each until then.
    const early = new Map<number, ReadModelUpdate<T>>();
    const apply = (u: ReadModelUpdate<T>) => {
      if (!live) return;
      if (u.status === 'ready') setState({ status: 'ready', value: u.value ?? null, error: null });
      else if (u.status === 'error') setState((s) => ({ ...s, status: 'error', error: u.error?.message ?? null }));
      else setState((s) => ({ ...s, status: s.value === null ? 'loading' : s.status }));
    };
    const off = onEvent((event, payload) => {
      if (event !== 'read_model') return;
      const u = payload as ReadModelUpdate<T>;
      if (subscription === null) early.set(u.subscription, u);
      else if (u.subscription === subscription) apply(u);
    });
    call('read_model_subscribe', { model, args }).then(
      (r) => {
        if (!live) {
          call('read_model_unsubscribe', { subscription: r.subscription }).catch(() => {});
          return;
        }
        subscription = r.subscription;
        const first = early.get(subscription);
        early.clear();
        if (first) apply(first);
      },
      (e: unknown) => live && setState({ status: 'error', value: null, error: (e as Error).message }),
    );
    return () => {
      live = false;
      off();
      if (subscription !== null) call('read_model_unsubscribe', { subscription }).catch(() => {});
    };
  }, [key]);
  return state;
}
