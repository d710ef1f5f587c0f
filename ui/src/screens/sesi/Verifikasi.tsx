// E-mail verification from an e-mailed link (/verifikasi?token=...).
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { Link } from '../../components/Link';
import { messageOf } from '../../components/action';
import { AuthCard, queryParam } from './Formulir';

export function Verifikasi() {
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    invoke<{ email?: string; already?: boolean }>('verify_email', { token: queryParam('token') })
      .then((r) =>
        setResult({
          ok: true,
          text: r.already ? 'Email ' + (r.email ?? '') + ' sudah terverifikasi sebelumnya.' : 'Email ' + (r.email ?? '') + ' terverifikasi.',
        }),
      )
      .catch((e) => setResult({ ok: false, text: messageOf(e) }));
  }, []);
  return (
    <AuthCard title="Verifikasi email">
      <p data-testid="verify-result" role={result && !result.ok ? 'alert' : undefined}>
        {result ? result.text : 'Memverifikasi...'}
      </p>
      <Link href="/dashboard">Ke Dashboard</Link>
    </AuthCard>
  );
}
