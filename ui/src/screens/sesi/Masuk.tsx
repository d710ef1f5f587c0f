// The sign-in page (/login). The core picks the message of a failed sign-in.
import { useState } from 'preact/hooks';
import { sessionCommand } from '../../lib/session';
import { navigate } from '../../router';
import { Link } from '../../components/Link';
import { Button } from '../../components/Button';
import { useAction } from '../../components/action';
import { ErrorLine, TextField } from '../../components/Field';
import { AuthCard, useLeaveWhenSignedIn } from './Formulir';

export function Masuk() {
  const snap = useLeaveWhenSignedIn();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [deviceName, setDeviceName] = useState('');
  const { busy, error, run } = useAction();

  async function submit(e: Event) {
    e.preventDefault();
    await run(async () => {
      await sessionCommand('sign_in', { email, password, deviceName, userAgent: navigator.userAgent });
      navigate('/dashboard');
    });
  }

  const blocked = snap?.device.blocked;
  return (
    <AuthCard title="Masuk">
      {blocked === 'revoked' && (
        <p class="notice" data-testid="device-revoked">
          Perangkat ini sudah dicabut oleh pemilik toko. Masuk lagi untuk mendaftarkannya ulang.
        </p>
      )}
      <form onSubmit={submit} data-testid="form-masuk">
        <TextField label="Email" name="email" type="email" autoComplete="username" value={email} onInput={setEmail} />
        <TextField
          label="Kata sandi"
          name="password"
          type="password"
          autoComplete="current-password"
          value={password}
          onInput={setPassword}
        />
        <TextField label="Nama perangkat (opsional)" name="deviceName" value={deviceName} onInput={setDeviceName} />
        <ErrorLine message={error} />
        <Button type="submit" variant="utama" busy={busy} data-testid="submit-masuk">
          Masuk
        </Button>
      </form>
      <p class="links">
        <Link href="/lupa-password">
          Lupa kata sandi?
        </Link>
        {' · '}
        <Link href="/daftar">
          Belum punya akun? Daftar
        </Link>
      </p>
    </AuthCard>
  );
}
