// The dashboard route. Until the dashboard figures arrive it shows the shop, the user and this
// device. A role without the dashboard's permission gets a notice instead of a redirect (the
// dashboard is where every other gate sends it).
import { PageFrame } from '../components/PageFrame';
import { useSession } from '../lib/session';
import { opens, useGates } from '../shell/gates';

export function Dashboard() {
  const snap = useSession();
  const gates = useGates();
  if (!snap || !gates) return null;
  if (!opens(gates, '/dashboard')) {
    return (
      <PageFrame title="Dashboard">
        <div class="card notice" data-testid="dashboard-closed">
          <h2>Dashboard tidak terbuka untuk Anda</h2>
          <p>
            Role Anda belum diberi izin "Lihat Dashboard". Minta pemilik toko membukanya di Pengaturan → Role & Izin.
            Halaman lain yang boleh Anda buka ada di menu bawah.
          </p>
        </div>
      </PageFrame>
    );
  }
  const s = snap.session;
  return (
    <PageFrame title="Dashboard">
      <div class="card" data-testid="dashboard">
        <h2 data-testid="dashboard-toko">{s.session?.tokoName}</h2>
        <dl>
          <dt>Pengguna</dt>
          <dd data-testid="dashboard-user">{s.name}</dd>
          <dt>Role</dt>
          <dd>{s.session?.role}</dd>
          <dt>Perangkat</dt>
          <dd data-testid="dashboard-device">
            {snap.device.name} {snap.device.slot !== null && '(slot ' + snap.device.slot + ')'}
          </dd>
        </dl>
      </div>
    </PageFrame>
  );
}
