// The signed-in shell around a routed screen: the session states (loading, redirect to /login,
// offline, lock), the route's gate (a closed gate sends the user to /dashboard), the id check
// of routes with a record id, the back link, and the dock.
//
//   <Shell route={route} params={params} query={query} path={path} />
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { call } from '../commands';
import { BackContext } from '../components/PageFrame';
import { LoadingState } from '../components/States';
import { useCoreAnswer } from '../lib/coreAnswer';
import { useReadModel } from '../lib/readModel';
import { redirect } from '../router';
import { DataTidakDitemukan } from '../screens/DataTidakDitemukan';
import { backFor, type Route, type ScreenProps } from '../screens/routes';
import { SesiGate } from '../screens/sesi/SesiGate';
import { SyncShell } from '../sync/SyncShell';
import { Dock } from './Dock';
import { FrozenGate, UpdateCard } from './GateScreens';
import { opens, useGates } from './gates';
import { LazyScreen } from './LazyScreen';

// Renders the screen when its gate passes; sends an authenticated user whose gate is closed to
// /dashboard; renders nothing while the gates are not known.
export function PolicyGate({ gate, children }: { gate: string | null; children: ComponentChildren }) {
  const gates = useGates();
  const allowed = !gate || (gates !== null && opens(gates, gate));
  const refused = gates !== null && gates.authenticated && !allowed;
  useEffect(() => {
    if (refused) redirect('/dashboard');
  }, [refused]);
  if (!gates || !allowed) return null;
  return <>{children}</>;
}

// Checks the id with the core's isUuid before anything loads, then that the replica holds it.
function RecordCheck({ route, props }: { route: Route; props: ScreenProps }) {
  const id = props.params.id ?? '';
  const valid = useCoreAnswer(() => call('is_uuid', { text: id }), [id]);
  if (valid.loading) return <LoadingState />;
  if (valid.value !== true) return <DataTidakDitemukan back={route.idBack!} />;
  if (!route.recordModel) return <LazyScreen load={route.load} props={props} />;
  return <RecordLookup route={route} props={props} />;
}

function RecordLookup({ route, props }: { route: Route; props: ScreenProps }) {
  const record = useReadModel<unknown>(route.recordModel!, { id: props.params.id });
  if (record.status === 'loading') return <LoadingState />;
  if (record.status === 'ready' && record.value === null) return <DataTidakDitemukan back={route.idBack!} />;
  return <LazyScreen load={route.load} props={props} />;
}

// A role the owner changed reaches a running window when it comes back to the front: the
// session is read again then (at most every half minute), and the gates follow it.
export const SESSION_REREAD_MS = 30_000;
function useRereadOnFocus(): void {
  useEffect(() => {
    let last = -Infinity;
    const on = () => {
      const now = Date.now();
      if (now - last < SESSION_REREAD_MS) return;
      last = now;
      call('session_refresh').catch(() => {});
    };
    window.addEventListener('focus', on);
    return () => window.removeEventListener('focus', on);
  }, []);
}

export function Shell(props: { route: Route; params: Record<string, string>; query: URLSearchParams; path: string }) {
  const { route, path } = props;
  const screenProps: ScreenProps = { title: route.title, params: props.params, query: props.query };
  const gate = route.gated ? route.pattern : null;
  useRereadOnFocus();
  return (
    <div class="shell">
      <main class="shell-main" id="isi">
        <SesiGate>
          <FrozenGate>
          <PolicyGate gate={gate}>
            <BackContext.Provider value={backFor(path)}>
              {route.idBack ? (
                <RecordCheck key={path} route={route} props={screenProps} />
              ) : (
                <LazyScreen load={route.load} props={screenProps} />
              )}
            </BackContext.Provider>
          </PolicyGate>
          </FrozenGate>
        </SesiGate>
      </main>
      {route.area === 'shell' && <Dock path={path} />}
      <UpdateCard />
      <SyncShell />
    </div>
  );
}
