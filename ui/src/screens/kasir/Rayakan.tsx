// The short celebration after a sale: a burst of confetti and a chime, each as this device's
// preferences say ("rayakan_get"). It never takes focus and never blocks a scan.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../../commands';

export const CELEBRATION_MS = 1400;

function chime(): void {
  const Ctx = (window as unknown as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Ctx) return;
  try {
    const ctx = new Ctx();
    [660, 990].forEach((hz, i) => {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0.12, ctx.currentTime + i * 0.12);
      gain.gain.exponentialRampToValueAtTime(0.001, ctx.currentTime + i * 0.12 + 0.25);
      osc.connect(gain).connect(ctx.destination);
      osc.start(ctx.currentTime + i * 0.12);
      osc.stop(ctx.currentTime + i * 0.12 + 0.3);
    });
    setTimeout(() => void ctx.close(), 800);
  } catch {
    // No sound on this device: the sale is saved all the same.
  }
}

// `count` goes up by one for every sale to celebrate.
export function Rayakan({ count }: { count: number }) {
  const [shown, setShown] = useState(0);
  useEffect(() => {
    if (count === 0) return;
    let live = true;
    call('rayakan_get').then(
      (r) => {
        if (!live) return;
        if (r.suara) chime();
        if (r.animasi) setShown(count);
      },
      () => {},
    );
    const t = setTimeout(() => live && setShown(0), CELEBRATION_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [count]);
  if (!shown) return null;
  return (
    <div class="rayakan" aria-hidden="true" key={shown}>
      {Array.from({ length: 18 }, (_, i) => (
        <span key={i} style={{ left: (i * 37) % 100 + '%', animationDelay: (i % 6) * 60 + 'ms' }} class={'rayakan-' + (i % 4)} />
      ))}
    </div>
  );
}
