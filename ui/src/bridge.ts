// The bridge client: the only way the UI reaches the core. One call shape on every
// transport: `invoke(command, args)` answers the command's JSON or rejects with a
// BridgeError whose message is the Indonesian sentence to show.
//
//   const info = await invoke<AppInfo>('app_info');
//   const off = onEvent((event, payload) => { ... });

export interface BridgeErrorValue {
  message: string;
  [key: string]: unknown;
}

export class BridgeError extends Error {
  readonly value: BridgeErrorValue;
  constructor(value: BridgeErrorValue) {
    super(value.message);
    this.name = 'BridgeError';
    this.value = value;
  }
}

type Listener = (event: string, payload: unknown) => void;

interface Transport {
  kind: 'desktop' | 'serve' | 'none';
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(cb: Listener): void;
}

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: BridgeErrorValue;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, { postMessage(msg: unknown): Promise<unknown> }> };
    __dravonaEvent?: (event: string, payload: unknown) => void;
  }
}

function settle(answer: Answer): unknown {
  if (answer && answer.ok) return answer.value;
  throw new BridgeError(answer?.error ?? { message: 'Jawaban program tidak sah.' });
}

function desktopTransport(): Transport | null {
  const handler = window.webkit?.messageHandlers?.dravona;
  if (!handler) return null;
  return {
    kind: 'desktop',
    async invoke(cmd, args) {
      const raw = await handler.postMessage({ cmd, args });
      return settle((typeof raw === 'string' ? JSON.parse(raw) : raw) as Answer);
    },
    listen(cb) {
      window.__dravonaEvent = cb;
    },
  };
}

function serveTransport(): Transport | null {
  const meta = document.querySelector<HTMLMetaElement>('meta[name="dravona-bridge"]');
  const token = meta?.content;
  if (!token) return null;
  return {
    kind: 'serve',
    async invoke(cmd, args) {
      let res: Response;
      try {
        res = await fetch('/__dravona/invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Dravona-Token': token },
          body: JSON.stringify({ cmd, args }),
        });
      } catch {
        throw new BridgeError({ message: 'Program tidak dapat dihubungi.', code: 'transport' });
      }
      return settle((await res.json()) as Answer);
    },
    listen(cb) {
      const source = new EventSource('/__dravona/events');
      source.onmessage = (e) => {
        const msg = JSON.parse(e.data) as { event: string; payload: unknown };
        cb(msg.event, msg.payload);
      };
    },
  };
}

const noTransport: Transport = {
  kind: 'none',
  async invoke() {
    throw new BridgeError({
      message: 'Sesi tidak sah. Buka alamat lengkap yang dicetak oleh program (dengan token).',
      code: 'no_bridge',
    });
  },
  listen() {},
};

let transport: Transport | null = null;
const listeners = new Set<Listener>();

function current(): Transport {
  if (!transport) {
    transport = desktopTransport() ?? serveTransport() ?? noTransport;
    transport.listen((event, payload) => listeners.forEach((l) => l(event, payload)));
  }
  return transport;
}

export function bridgeKind(): Transport['kind'] {
  return current().kind;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke(cmd, args) as Promise<T>;
}

export function onEvent(cb: Listener): () => void {
  current();
  listeners.add(cb);
  return () => listeners.delete(cb);
}

// The platform string: inside the desktop shell it follows the user agent, else "web".
export function platformOf(ua: string, insideShell: boolean): string {
  if (!insideShell) return 'web';
  if (/Windows/i.test(ua)) return 'desktop-windows';
  if (/Macintosh|Mac OS X/i.test(ua)) return 'desktop-macos';
  return 'desktop-linux';
}

export function platform(): string {
  return platformOf(navigator.userAgent, current().kind === 'desktop');
}
