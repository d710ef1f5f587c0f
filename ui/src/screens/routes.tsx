// The route table: path -> screen. Screens render what the core returns.
import type { ComponentType } from 'preact';
import { Beranda } from './Beranda';
import { TidakDitemukan } from './TidakDitemukan';

export interface Route {
  path: string;
  title: string;
  screen: ComponentType;
}

export const ROUTES: Route[] = [{ path: '/', title: 'Beranda', screen: Beranda }];

export function routeFor(path: string): Route {
  const clean = path.length > 1 ? path.replace(/\/+$/, '') : path;
  return ROUTES.find((r) => r.path === clean) ?? { path, title: 'Halaman', screen: TidakDitemukan };
}
