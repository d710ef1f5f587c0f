// Asking for a password link (/lupa-password). The answer is the same whether the address is
// known or not.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { Link } from '../../components/Link';
import { TextField } from '../../components/Field';
import { AuthCard, AuthForm, useLeaveWhenSignedIn } from './Formulir';

export function LupaPassword() {
  useLeaveWhenSignedIn();
  const [email, setEmail] = useState('');
  const [sent, setSent] = useState(false);
  const send = async () => {
    await invoke('request_password_reset', { email });
    setSent(true);
  };

  return (
    <AuthCard title="Lupa kata sandi">
      {sent ? (
        <p data-testid="reset-sent">
          Jika email itu terdaftar, tautan untuk mengatur kata sandi baru sudah dikirim. Periksa kotak masuk Anda.
        </p>
      ) : (
        <AuthForm work={send} submitLabel="Kirim tautan">
          <TextField label="Email" name="email" type="email" value={email} onInput={setEmail} />
        </AuthForm>
      )}
      <p class="links">
        <Link href="/login">
          Kembali ke halaman masuk
        </Link>
      </p>
    </AuthCard>
  );
}
