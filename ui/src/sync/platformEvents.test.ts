import { describe, expect, it } from 'vitest';
import { ACTIVITY_SEND_EVERY_MS, forwardPlatformEvents, type PlatformEventType } from './platformEvents';

function rig(onLine = true) {
  const win = Object.assign(new EventTarget(), { navigator: { onLine } }) as unknown as Window;
  const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' }) as unknown as Document & {
    visibilityState: string;
  };
  let t = 1_000_000;
  const sent: PlatformEventType[] = [];
  const stop = forwardPlatformEvents((type) => sent.push(type), win, doc, () => t);
  return {
    sent,
    stop,
    doc,
    fire: (target: EventTarget, type: string) => target.dispatchEvent(new Event(type)),
    win,
    advance: (ms: number) => (t += ms),
  };
}

describe('platform events for the scheduler', () => {
  it.each([
    ['focus', 'focus'],
    ['online', 'online'],
    ['offline', 'offline'],
    ['pointerdown', 'activity'],
    ['keydown', 'activity'],
  ])('window %s is sent as %s', (dom, type) => {
    const r = rig();
    r.fire(r.win, dom);
    expect(r.sent).toEqual([type]);
  });

  it('a burst of key presses is one activity; the next one after the interval is sent again', () => {
    const r = rig();
    for (let i = 0; i < 20; i++) {
      r.fire(r.win, i % 2 ? 'keydown' : 'pointerdown');
      r.advance(100);
    }
    expect(r.sent).toEqual(['activity']);
    r.advance(ACTIVITY_SEND_EVERY_MS);
    r.fire(r.win, 'keydown');
    // Focus and the network are never thinned out.
    r.fire(r.win, 'focus');
    r.fire(r.win, 'focus');
    expect(r.sent).toEqual(['activity', 'activity', 'focus', 'focus']);
  });

  it('a window that starts offline says so at once; one that starts online sends nothing', () => {
    expect(rig(false).sent).toEqual(['offline']);
    expect(rig(true).sent).toEqual([]);
  });

  it('the document turning hidden and visible is told apart, and stop removes every listener', () => {
    const r = rig();
    r.doc.visibilityState = 'hidden';
    r.fire(r.doc, 'visibilitychange');
    r.doc.visibilityState = 'visible';
    r.fire(r.doc, 'visibilitychange');
    expect(r.sent).toEqual(['hidden', 'visible']);
    r.stop();
    r.advance(ACTIVITY_SEND_EVERY_MS);
    for (const type of ['pointerdown', 'keydown', 'focus', 'online', 'offline']) r.fire(r.win, type);
    r.fire(r.doc, 'visibilitychange');
    expect(r.sent).toEqual(['hidden', 'visible']);
  });
});
