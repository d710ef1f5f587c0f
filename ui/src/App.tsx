import { usePath } from './router';
import { routeFor } from './screens/routes';

export function App() {
  const path = usePath();
  const route = routeFor(path);
  const Screen = route.screen;
  return (
    <div class="shell" data-route={route.path}>
      <header class="topbar">
        <span class="brand">Dravona</span>
        <span class="route-title">{route.title}</span>
      </header>
      <main>
        <Screen />
      </main>
    </div>
  );
}
