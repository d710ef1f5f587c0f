// The registration page (/daftar): the owner's account and the first shop.
import { useState } from 'preact/hooks';
import { sessionCommand } from '../../lib/session';
import { navigate } from '../../router';
import { AuthCard, ErrorLine, Field, useAction, useLeaveWhenSignedIn } from './Formulir';

export function Daftar() {
  useLeaveWhenSignedIn();
  const [form, setForm] = useState({ name: '', email: '', password: '', tokoName: '', phone: '' });
  const { busy, error, run } = useAction();
  const set = (k: keyof typeof form) => (v: string) => setForm({ ...form, [k]: v });

  async function submit(e: Event) {
    e.preventDefault();
    await run(async () => {
      await sessionCommand('sign_up', { ...form, userAgent: navigator.userAgent });
      navigate('/dashboard');
    });
  }

  return (
    <AuthCard title="Daftar">
      <form onSubmit={submit} data-testid="form-daftar">
        <Field label="Nama Anda" name="name" autoComplete="name" value={form.name} onInput={set('name')} />
        <Field label="Email" name="email" type="email" autoComplete="username" value={form.email} onInput={set('email')} />
        <Field
          label="Kata sandi (minimal 8 karakter)"
          name="password"
          type="password"
          autoComplete="new-password"
          value={form.password}
          onInput={set('password')}
        />
        <Field label="Nama toko" name="tokoName" value={form.tokoName} onInput={set('tokoName')} />
        <Field label="Nomor HP" name="phone" type="tel" value={form.phone} onInput={set('phone')} />
        <ErrorLine message={error} />
        <button type="submit" disabled={busy} data-testid="submit-daftar">
          {busy ? 'Memproses...' : 'Daftar'}
        </button>
      </form>
      <p class="links">
        <a href="/login" onClick={(e) => (e.preventDefault(), navigate('/login'))}>
          Sudah punya akun? Masuk
        </a>
      </p>
    </AuthCard>
  );
}
