// Setting a password from an e-mailed link (/atur-password?token=...).
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { Link } from '../../components/Link';
import { TextField } from '../../components/Field';
import { AuthCard, AuthForm, queryParam } from './Formulir';

export function AturPassword() {
  const token = queryParam('token');
  const [password, setPassword] = useState('');
  const [doneFor, setDoneFor] = useState<string | null>(null);
  const save = async () => {
    const r = await invoke<{ email?: string }>('set_password_with_token', { token, password });
    setDoneFor(r.email ?? '');
  };

  return (
    <AuthCard title="Atur kata sandi">
      {doneFor !== null ? (
        <p data-testid="password-set">Kata sandi tersimpan. Silakan masuk dengan kata sandi baru.</p>
      ) : (
        <AuthForm work={save} submitLabel="Simpan kata sandi">
          <TextField
            label="Kata sandi baru (minimal 8 karakter)"
            name="password"
            type="password"
            autoComplete="new-password"
            value={password}
            onInput={setPassword}
          />
        </AuthForm>
      )}
      <p class="links">
        <Link href="/login">
          Ke halaman masuk
        </Link>
      </p>
    </AuthCard>
  );
}
