// The account and shop switcher: the user's shops, moving to another, making a new one, the
// e-mail verification reminder and signing out.
import { useEffect, useState } from 'preact/hooks';
import { call, type Membership } from '../../commands';
import { sessionCommand, type SessionSnapshot } from '../../lib/session';
import { navigate } from '../../router';
import { useAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ErrorLine, TextField } from '../../components/Field';


export function Akun({ snap }: { snap: SessionSnapshot }) {
  const [memberships, setMemberships] = useState<Membership[] | null>(null);
  const [newToko, setNewToko] = useState('');
  const { busy, error, run } = useAction();
  const [info, setInfo] = useState<string | null>(null);
  const online = snap.session.source === 'server';

  useEffect(() => {
    if (!online) return;
    call('list_memberships')
      .then((r) => setMemberships(r.memberships))
      .catch(() => setMemberships(null));
  }, [online, snap.session.session?.tenantId]);

  return (
    <section class="card" data-testid="akun">
      <h2>Akun dan toko</h2>
      {snap.session.emailVerified === false && (
        <p class="notice" data-testid="verify-reminder">
          Email {snap.session.email} belum terverifikasi.{' '}
          <Button
            small
            disabled={busy}
            onClick={() =>
              run(async () => {
                await call('resend_verification');
                setInfo('Tautan verifikasi sudah dikirim ulang.');
              })
            }
          >
            Kirim ulang tautan
          </Button>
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
                <Button
                  small
                  disabled={busy}
                  offline={!online}
                  onClick={() => run(() => sessionCommand('switch_toko', { tenantId: m.tenantId }))}
                >
                  Pindah ke toko ini
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          run(async () => {
            await call('create_toko', { name: newToko });
            setNewToko('');
          });
        }}
      >
        <TextField label="Nama toko baru" name="tokoBaru" value={newToko} onInput={setNewToko} />
        <Button type="submit" disabled={busy} offline={!online}>
          Buat toko
        </Button>
      </form>
      <ErrorLine message={error} />
      {info && <p role="status">{info}</p>}
      <Button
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
      </Button>
    </section>
  );
}
