// Asking for a password link (/lupa-password). The answer is the same whether the address is
// known or not.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { navigate } from '../../router';
import { AuthCard, ErrorLine, Field, messageOf } from './Formulir';

export function LupaPassword() {
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(e: Event) {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await invoke('request_password_reset', { email });
      setSent(true);
    } catch (err) {
      setError(messageOf(err));
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthCard title="Lupa kata sandi">
      {sent ? (
        <p data-testid="reset-sent">
          Jika email itu terdaftar, tautan untuk mengatur kata sandi baru sudah dikirim. Periksa kotak masuk Anda.
        </p>
      ) : (
        <form onSubmit={submit}>
          <Field label="Email" name="email" type="email" value={email} onInput={setEmail} />
          <ErrorLine message={error} />
          <button type="submit" disabled={busy}>
            {busy ? 'Memproses...' : 'Kirim tautan'}
          </button>
        </form>
      )}
      <p class="links">
        <a href="/login" onClick={(e) => (e.preventDefault(), navigate('/login'))}>
          Kembali ke halaman masuk
        </a>
      </p>
    </AuthCard>
  );
}
