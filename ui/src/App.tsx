import { usePath } from './router';
import { routeFor } from './screens/routes';
import { SyncCounter } from './sync/SyncCounter';
import { SyncShell } from './sync/SyncShell';
import { ToastHost } from './toast/ToastHost';

export function App() {
  const path = usePath();
  const route = routeFor(path);
  const Screen = route.screen;
  return (
    <div class="shell" data-route={route.path}>
      <header class="topbar">
        <span class="brand">Dravona</span>
        <span class="route-title">{route.title}</span>
        {route.shell && <SyncCounter />}
      </header>
      <main>
        <Screen />
      </main>
      {route.shell && <SyncShell />}
      <ToastHost />
    </div>
  );
}
