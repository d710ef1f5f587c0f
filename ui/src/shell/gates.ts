// The signed-in user's gates as the core answers them ("shell_gates"): which routes and dock
// tabs open and whether costs show. Asked at start and again after every session change (a role
// changed by the owner reaches a running session through the session's refresh).
//
//   const gates = useGates();
//   if (gates && opens(gates, '/kasir')) ...
import { onEvent } from '../bridge';
import { call, type ShellGates } from '../commands';
import { createStore, useStore } from '../lib/store';

export const gates = createStore<ShellGates | null>(null);
let started = false;
let asked = 0;

export function refreshGates(): Promise<void> {
  const mine = ++asked;
  return call('shell_gates').then(
    (g) => {
      if (mine === asked) gates.set(g);
    },
    () => {},
  );
}

function start(): void {
  if (started) return;
  started = true;
  onEvent((event) => {
    if (event === 'session') refreshGates();
  });
  refreshGates();
}

export function useGates(): ShellGates | null {
  start();
  return useStore(gates);
}

// Whether the gate of this route (or "dock:" + path) passes. A route without a gate of its own
// needs only the session.
export function opens(g: ShellGates, gate: string): boolean {
  return g.authenticated && g.open.includes(gate);
}
