// Client-side routes: the path in the address bar picks the screen; every path loads the
// same application (the program answers unknown paths with index.html).
//
//   navigate('/barang');                    // a new history entry
//   redirect('/dashboard');                 // replaces the current entry (gates, "/")
//   const { path, query } = useLocation();
//   matchPattern('/pembelian/:id', '/pembelian/abc')   // { id: 'abc' }
import { useEffect, useState } from 'preact/hooks';

function go(to: string, replace: boolean): void {
  if (to === location.pathname + location.search) return;
  if (replace) history.replaceState(null, '', to);
  else history.pushState(null, '', to);
  window.dispatchEvent(new PopStateEvent('popstate'));
}

export function navigate(to: string): void {
  go(to, false);
}

export function redirect(to: string): void {
  go(to, true);
}

export interface Location {
  path: string;
  query: URLSearchParams;
}

function current(): Location {
  const path = location.pathname.length > 1 ? location.pathname.replace(/\/+$/, '') : location.pathname;
  return { path, query: new URLSearchParams(location.search) };
}

export function useLocation(): Location {
  const [loc, setLoc] = useState(current);
  useEffect(() => {
    const on = () => setLoc(current());
    window.addEventListener('popstate', on);
    return () => window.removeEventListener('popstate', on);
  }, []);
  return loc;
}

export function usePath(): string {
  return useLocation().path;
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment; // a stray "%": the id check refuses it like any other malformed id
  }
}

// The parameters of a path that fits the pattern ("/stok-opname/:id/tinjau"), else null.
export function matchPattern(pattern: string, path: string): Record<string, string> | null {
  const want = pattern.split('/');
  const have = path.split('/');
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(':')) {
      if (!have[i]) return null;
      params[want[i].slice(1)] = decodeSegment(have[i]);
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return params;
}
