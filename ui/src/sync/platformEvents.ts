// Forwards what the scheduler wakes on to the core's "sync_event": pointer or key activity
// anywhere (capture phase, passive), the window gaining focus, the document becoming visible,
// and the network coming and going. The core decides what each one does; activity is only
// thinned out here so a burst of key presses costs one message.
//
//   const stop = forwardPlatformEvents((type) => invoke('sync_event', { type }));
//   ...
//   stop();

export type PlatformEventType = 'activity' | 'focus' | 'visible' | 'online' | 'offline';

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
  const focus = () => send('focus');
  const visible = () => {
    if (doc.visibilityState === 'visible') send('visible');
  };
  const online = () => send('online');
  const offline = () => send('offline');

  const capture = { capture: true, passive: true } as const;
  win.addEventListener('pointerdown', activity, capture);
  win.addEventListener('keydown', activity, capture);
  win.addEventListener('focus', focus);
  doc.addEventListener('visibilitychange', visible);
  win.addEventListener('online', online);
  win.addEventListener('offline', offline);
  return () => {
    win.removeEventListener('pointerdown', activity, capture);
    win.removeEventListener('keydown', activity, capture);
    win.removeEventListener('focus', focus);
    doc.removeEventListener('visibilitychange', visible);
    win.removeEventListener('online', online);
    win.removeEventListener('offline', offline);
  };
}
