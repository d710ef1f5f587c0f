// A screen whose code loads on demand: each area's screens are their own chunk, fetched the first
// time one of them opens and kept afterwards.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { ErrorState, LoadingState } from '../components/States';
import type { Loader, ScreenProps } from '../screens/routes';

const loaded = new Map<Loader, ComponentType<ScreenProps>>();

export function LazyScreen({ load, props }: { load: Loader; props: ScreenProps }) {
  const [screen, setScreen] = useState<{ C: ComponentType<ScreenProps> | undefined }>({ C: loaded.get(load) });
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (loaded.has(load)) {
      setScreen({ C: loaded.get(load) });
      return;
    }
    let live = true;
    load().then(
      (C) => {
        loaded.set(load, C);
        if (live) setScreen({ C });
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [load]);
  if (failed) return <ErrorState message="Layar ini gagal dimuat. Muat ulang Dravona lalu coba lagi." onRetry={() => location.reload()} />;
  const C = screen.C === loaded.get(load) ? screen.C : loaded.get(load);
  return C ? <C {...props} /> : <LoadingState />;
}
