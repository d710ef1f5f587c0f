// The registration page (/daftar): the owner's account and the first shop.
import { useState } from 'preact/hooks';
import { sessionCommand } from '../../lib/session';
import { navigate } from '../../router';
import { Link } from '../../components/Link';
import { Button } from '../../components/Button';
import { useAction } from '../../components/action';
import { ErrorLine, TextField } from '../../components/Field';
import { AuthCard, useLeaveWhenSignedIn } from './Formulir';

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
        <ErrorLine message={error} />
        <Button type="submit" variant="utama" busy={busy} data-testid="submit-daftar">
          Daftar
        </Button>
      </form>
      <p class="links">
        <Link href="/login">
          Sudah punya akun? Masuk
        </Link>
      </p>
    </AuthCard>
  );
}
