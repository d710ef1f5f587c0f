// The sign-in page (/login). The core picks the message of a failed sign-in.
import { useState } from 'preact/hooks';
import { sessionCommand } from '../../lib/session';
import { navigate } from '../../router';
import { AuthCard, ErrorLine, Field, useAction, useLeaveWhenSignedIn } from './Formulir';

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
        <Field label="Email" name="email" type="email" autoComplete="username" value={email} onInput={setEmail} />
        <Field
          label="Kata sandi"
          name="password"
          type="password"
          autoComplete="current-password"
          value={password}
          onInput={setPassword}
        />
        <Field label="Nama perangkat (opsional)" name="deviceName" value={deviceName} onInput={setDeviceName} />
        <ErrorLine message={error} />
        <button type="submit" disabled={busy} data-testid="submit-masuk">
          {busy ? 'Memproses...' : 'Masuk'}
        </button>
      </form>
      <p class="links">
        <a href="/lupa-password" onClick={(e) => (e.preventDefault(), navigate('/lupa-password'))}>
          Lupa kata sandi?
        </a>
        {' · '}
        <a href="/daftar" onClick={(e) => (e.preventDefault(), navigate('/daftar'))}>
          Belum punya akun? Daftar
        </a>
      </p>
    </AuthCard>
  );
}
