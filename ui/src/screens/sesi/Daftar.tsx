// The registration page (/daftar): the owner's account and the first shop.
import { useEffect, useState } from 'preact/hooks';
import { sessionCommand, useSession } from '../../lib/session';
import { navigate } from '../../router';
import { AuthCard, ErrorLine, Field, messageOf } from './Formulir';

export function Daftar() {
  const snap = useSession();
  const [form, setForm] = useState({ name: '', email: '', password: '', tokoName: '', phone: '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (k: keyof typeof form) => (v: string) => setForm({ ...form, [k]: v });

  useEffect(() => {
    if (snap && snap.session.status !== 'anonymous' && snap.session.status !== 'loading') {
      navigate('/dashboard');
    }
  }, [snap]);

  async function submit(e: Event) {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await sessionCommand('sign_up', { ...form, userAgent: navigator.userAgent });
      navigate('/dashboard');
    } catch (err) {
      setError(messageOf(err));
    } finally {
      setBusy(false);
    }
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
