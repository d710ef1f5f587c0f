// The theme: "terang", "gelap" or "sistem" (follows the system's dark mode and changes with
// it). Stored on the device by the core; the page also keeps a copy in its own storage so the
// first paint of the next start is already in the right theme (see index.html).
//
//   startTheme();                 // once, at start
//   await chooseTema('gelap');
import { call, type Tema } from '../commands';
import { createStore } from '../lib/store';

export const TEMA_KEY = 'dravona.tema';
export const TEMA_LABELS: Record<Tema, string> = { terang: 'Terang', gelap: 'Gelap', sistem: 'Ikuti sistem' };

export const tema = createStore<Tema>(readCopy());

function readCopy(): Tema {
  try {
    const t = localStorage.getItem(TEMA_KEY);
    return t === 'gelap' || t === 'sistem' ? t : 'terang';
  } catch {
    return 'terang';
  }
}

function systemDark(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
}

export function applyTema(t: Tema): void {
  const dark = t === 'gelap' || (t === 'sistem' && !!systemDark()?.matches);
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
  root.style.background = '';
  document.querySelectorAll('meta[name="theme-color"]').forEach((m) => m.setAttribute('content', dark ? '#16123f' : '#635bff'));
  try {
    localStorage.setItem(TEMA_KEY, t);
  } catch {
    // Storage refused: the core still keeps the choice.
  }
}

let started = false;
export function startTheme(): void {
  if (started) return;
  started = true;
  tema.subscribe(applyTema);
  systemDark()?.addEventListener('change', () => tema.get() === 'sistem' && applyTema('sistem'));
  call('tema_get').then(
    (r) => tema.set(r.tema),
    () => {},
  );
}

export async function chooseTema(t: Tema): Promise<void> {
  await call('prefs_set', { key: TEMA_KEY, value: t });
  tema.set(t);
}
