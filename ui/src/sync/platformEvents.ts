// Forwards what the scheduler wakes on to the core's "sync_event": pointer or key activity
// anywhere (capture phase, passive), the window gaining focus, the document becoming visible or
// hidden, and the network coming and going (a window that starts offline says so at once). The
// core decides what each one does; activity is only thinned out here so a burst of key presses
// costs one message.
//
//   const stop = forwardPlatformEvents((type) => invoke('sync_event', { type }));
//   ...
//   stop();

export type PlatformEventType = 'activity' | 'focus' | 'visible' | 'hidden' | 'online' | 'offline';

// At most one activity message per this many milliseconds. Far below the core's idle window, so
// the core always knows of activity that happened before it would park.
export const ACTIVITY_SEND_EVERY_MS = 5000;

export function forwardPlatformEvents(
  send: (type: PlatformEventType) => void,
  win: Window = window,
  doc: Document = document,
  now: () => number = () => Date.now(),
): () => void {
  let lastActivity = -Infinity;
  const activity = () => {
    const t = now();
    if (t - lastActivity < ACTIVITY_SEND_EVERY_MS) return;
    lastActivity = t;
    send('activity');
  };
  const visibility = () => send(doc.visibilityState === 'visible' ? 'visible' : 'hidden');
  const capture = { capture: true, passive: true } as const;
  const listeners: [EventTarget, string, () => void, AddEventListenerOptions?][] = [
    [win, 'pointerdown', activity, capture],
    [win, 'keydown', activity, capture],
    [win, 'focus', () => send('focus')],
    [doc, 'visibilitychange', visibility],
    [win, 'online', () => send('online')],
    [win, 'offline', () => send('offline')],
  ];
  listeners.forEach(([target, type, fn, options]) => target.addEventListener(type, fn, options));
  if (win.navigator?.onLine === false) send('offline');
  return () => listeners.forEach(([target, type, fn, options]) => target.removeEventListener(type, fn, options));
}
