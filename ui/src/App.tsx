// The application: the route of the address picks the area (outside the shell, the shell, first-
// run setup) and the screen; "/" goes to the dashboard; toasts sit above everything.
import { useEffect } from 'preact/hooks';
import { messageOf } from './components/action';
import { call } from './commands';
import { useCoreAnswer } from './lib/coreAnswer';
import { redirect, useLocation } from './router';
import { findRoute, type ScreenProps } from './screens/routes';
import { LazyScreen } from './shell/LazyScreen';
import { UpdateGate } from './shell/GateScreens';
import { Shell } from './shell/Shell';
import { startTheme } from './shell/theme';
import { ToastHost } from './toast/ToastHost';

function Outside(props: { screen: ScreenProps; route: ReturnType<typeof findRoute>['route']; version: string | null }) {
  return (
    <div class="outside">
      <header class="outside-head">
        <span class="brand">Dravona</span>
        {props.version && <span class="muted" data-testid="app-version">{props.version}</span>}
      </header>
      <main class="outside-main">
        <LazyScreen load={props.route.load} props={props.screen} />
      </main>
    </div>
  );
}

export function App() {
  const { path, query } = useLocation();
  // The program's own answer first: without a bridge nothing else can work, and the page says why.
  const info = useCoreAnswer(() => call('app_info'), []);
  useEffect(() => {
    if (path === '/') redirect('/dashboard');
  }, [path]);
  useEffect(startTheme, []);
  if (info.error) {
    return (
      <main class="outside-main">
        <div class="card error" role="alert" data-testid="bridge-error">
          {messageOf(info.error)}
        </div>
      </main>
    );
  }
  if (path === '/') return null;
  const { route, params } = findRoute(path);
  const screen: ScreenProps = { title: route.title, params, query };
  return (
    <>
      {route.area === 'outside' || route.pattern === '*' ? (
        <Outside route={route} screen={screen} version={info.value?.version ?? null} />
      ) : (
        <Shell route={route} params={params} query={query} path={path} />
      )}
      <UpdateGate />
      <ToastHost />
    </>
  );
}
