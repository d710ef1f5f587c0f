// Whether actions that need the server can run: the session came from the server and the window
// has a network.
import { useEffect, useState } from 'preact/hooks';
import { useSession } from '../../lib/session';

export function useServerReachable(): boolean {
  const snap = useSession();
  const [online, setOnline] = useState(typeof navigator === 'undefined' || navigator.onLine !== false);
  useEffect(() => {
    const on = () => setOnline(navigator.onLine !== false);
    window.addEventListener('online', on);
    window.addEventListener('offline', on);
    return () => {
      window.removeEventListener('online', on);
      window.removeEventListener('offline', on);
    };
  }, []);
  return online && snap?.session.source === 'server';
}
