// The account and shop switcher: the user's shops, moving to another, making a new one, the
// e-mail verification reminder and signing out.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { sessionCommand, type SessionSnapshot } from '../../lib/session';
import { navigate } from '../../router';
import { ErrorLine, Field, useAction } from './Formulir';

interface Membership {
  tenantId: string;
  name: string;
  role: string;
  active: boolean;
  demo: boolean;
}

export function Akun({ snap }: { snap: SessionSnapshot }) {
  const [memberships, setMemberships] = useState<Membership[] | null>(null);
  const [newToko, setNewToko] = useState('');
  const { busy, error, run } = useAction();
  const [info, setInfo] = useState<string | null>(null);
  const online = snap.session.source === 'server';

  useEffect(() => {
    if (!online) return;
    invoke<{ memberships: Membership[] }>('list_memberships')
      .then((r) => setMemberships(r.memberships))
      .catch(() => setMemberships(null));
  }, [online, snap.session.session?.tenantId]);

  return (
    <section class="card" data-testid="akun">
      <h2>Akun dan toko</h2>
      {snap.session.emailVerified === false && (
        <p class="notice" data-testid="verify-reminder">
          Email {snap.session.email} belum terverifikasi.{' '}
          <button
            disabled={busy}
            onClick={() =>
              run(async () => {
                await invoke('resend_verification');
                setInfo('Tautan verifikasi sudah dikirim ulang.');
              })
            }
          >
            Kirim ulang tautan
          </button>
        </p>
      )}
      {memberships && memberships.length > 0 && (
        <ul class="toko-list" data-testid="toko-list">
          {memberships.map((m) => (
            <li key={m.tenantId}>
              {m.name} ({m.role}){' '}
              {m.active ? (
                <strong>aktif</strong>
              ) : (
                <button
                  disabled={busy || !online}
                  title={online ? undefined : 'Perlu koneksi internet'}
                  onClick={() => run(() => sessionCommand('switch_toko', { tenantId: m.tenantId }))}
                >
                  Pindah ke toko ini
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          run(async () => {
            await invoke('create_toko', { name: newToko });
            setNewToko('');
          });
        }}
      >
        <Field label="Nama toko baru" name="tokoBaru" value={newToko} onInput={setNewToko} />
        <button type="submit" disabled={busy || !online} title={online ? undefined : 'Perlu koneksi internet'}>
          Buat toko
        </button>
      </form>
      <ErrorLine message={error} />
      {info && <p role="status">{info}</p>}
      <button
        data-testid="sign-out"
        disabled={busy}
        onClick={() =>
          run(async () => {
            await sessionCommand('sign_out');
            navigate('/login');
          })
        }
      >
        Keluar
      </button>
    </section>
  );
}
