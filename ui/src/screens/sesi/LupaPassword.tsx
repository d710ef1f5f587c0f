// Asking for a password link (/lupa-password). The answer is the same whether the address is
// known or not.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { navigate } from '../../router';
import { AuthCard, ErrorLine, Field, useAction, useLeaveWhenSignedIn } from './Formulir';

export function LupaPassword() {
  useLeaveWhenSignedIn();
  const [email, setEmail] = useState('');
  const [sent, setSent] = useState(false);
  const { busy, error, run } = useAction();

  async function submit(e: Event) {
    e.preventDefault();
    await run(async () => {
      await invoke('request_password_reset', { email });
      setSent(true);
    });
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
