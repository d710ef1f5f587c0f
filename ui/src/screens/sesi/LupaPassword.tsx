// Asking for a password link (/lupa-password). The answer is the same whether the address is
// known or not.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { Link } from '../../components/Link';
import { Button } from '../../components/Button';
import { useAction } from '../../components/action';
import { ErrorLine, TextField } from '../../components/Field';
import { AuthCard, useLeaveWhenSignedIn } from './Formulir';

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
          <TextField label="Email" name="email" type="email" value={email} onInput={setEmail} />
          <ErrorLine message={error} />
          <Button type="submit" variant="utama" busy={busy}>
          Kirim tautan
        </Button>
        </form>
      )}
      <p class="links">
        <Link href="/login">
          Kembali ke halaman masuk
        </Link>
      </p>
    </AuthCard>
  );
}
