// The sign-in page (/login). The core picks the message of a failed sign-in.
import { useState } from 'preact/hooks';
import { Link } from '../../components/Link';
import { TextField } from '../../components/Field';
import { AuthCard, AuthForm, enterShop, useLeaveWhenSignedIn } from './Formulir';

export function Masuk() {
  const snap = useLeaveWhenSignedIn();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [deviceName, setDeviceName] = useState('');

  const blocked = snap?.device.blocked;
  return (
    <AuthCard title="Masuk">
      {blocked === 'revoked' && (
        <p class="notice" data-testid="device-revoked">
          Perangkat ini sudah dicabut oleh pemilik toko. Masuk lagi untuk mendaftarkannya ulang.
        </p>
      )}
      <AuthForm work={() => enterShop('sign_in', { email, password, deviceName })} submitLabel="Masuk" testId="masuk">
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
      </AuthForm>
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
