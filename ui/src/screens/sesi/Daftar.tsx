// The registration page (/daftar): the owner's account and the first shop.
import { useState } from 'preact/hooks';
import { Link } from '../../components/Link';
import { TextField } from '../../components/Field';
import { AuthCard, AuthForm, enterShop, useLeaveWhenSignedIn } from './Formulir';

export function Daftar() {
  useLeaveWhenSignedIn();
  const [form, setForm] = useState({ name: '', email: '', password: '', tokoName: '', phone: '' });
  const set = (k: keyof typeof form) => (v: string) => setForm({ ...form, [k]: v });

  return (
    <AuthCard title="Daftar">
      <AuthForm work={() => enterShop('sign_up', form)} submitLabel="Daftar" testId="daftar">
        <TextField label="Nama Anda" name="name" autoComplete="name" value={form.name} onInput={set('name')} />
        <TextField label="Email" name="email" type="email" autoComplete="username" value={form.email} onInput={set('email')} />
        <TextField
          label="Kata sandi (minimal 8 karakter)"
          name="password"
          type="password"
          autoComplete="new-password"
          value={form.password}
          onInput={set('password')}
        />
        <TextField label="Nama toko" name="tokoName" value={form.tokoName} onInput={set('tokoName')} />
        <TextField label="Nomor HP" name="phone" type="tel" value={form.phone} onInput={set('phone')} />
      </AuthForm>
      <p class="links">
        <Link href="/login">
          Sudah punya akun? Masuk
        </Link>
      </p>
    </AuthCard>
  );
}
