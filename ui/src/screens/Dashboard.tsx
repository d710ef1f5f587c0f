// The dashboard route. Until the dashboard figures arrive it shows the shop, the user and this
// device, with the account and shop switcher.
import { useSession } from '../lib/session';
import { Akun } from './sesi/Akun';
import { SesiGate } from './sesi/SesiGate';

function Isi() {
  const snap = useSession();
  if (!snap) return null;
  const s = snap.session;
  return (
    <>
      <div class="card" data-testid="dashboard">
        <h1 data-testid="dashboard-toko">{s.session?.tokoName}</h1>
        <dl>
          <dt>Pengguna</dt>
          <dd data-testid="dashboard-user">{s.name}</dd>
          <dt>Peran</dt>
          <dd>{s.session?.role}</dd>
          <dt>Perangkat</dt>
          <dd data-testid="dashboard-device">
            {snap.device.name} {snap.device.slot !== null && '(slot ' + snap.device.slot + ')'}
          </dd>
        </dl>
      </div>
      <Akun snap={snap} />
    </>
  );
}

export function Dashboard() {
  return (
    <SesiGate>
      <Isi />
    </SesiGate>
  );
}
