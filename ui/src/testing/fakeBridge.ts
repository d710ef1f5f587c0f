// A bridge for unit tests: commands answered by handlers the test sets, events sent by the test.
//
//   vi.mock('../bridge', async (actual) => ({ ...(await actual()), ...(await import('../testing/fakeBridge')).bridgeFns }));
//   fakeBridge.on('sync_queue', () => answer);
//   fakeBridge.emit('sync_outbox', news);
type Listener = (event: string, payload: unknown) => void;
type Handler = (args: Record<string, unknown>) => unknown;

function createFakeBridge() {
  const handlers = new Map<string, Handler>();
  const listeners = new Set<Listener>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  return {
    calls,
    on(cmd: string, handler: Handler) {
      handlers.set(cmd, handler);
    },
    // Forgets the handlers and the calls; subscriptions stay (modules subscribe once).
    reset() {
      handlers.clear();
      calls.length = 0;
    },
    callsOf(cmd: string) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
      calls.push({ cmd, args });
      const h = handlers.get(cmd);
      if (!h) throw new Error('no fake answer for ' + cmd);
      return h(args);
    },
    onEvent(cb: Listener): () => void {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    emit(event: string, payload: unknown) {
      [...listeners].forEach((l) => l(event, payload));
    },
  };
}

export const fakeBridge = createFakeBridge();

export const bridgeFns = {
  invoke: (cmd: string, args?: Record<string, unknown>) => fakeBridge.invoke(cmd, args),
  onEvent: (cb: Listener) => fakeBridge.onEvent(cb),
};

// A promise the test settles later, for answers that must arrive out of order.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
