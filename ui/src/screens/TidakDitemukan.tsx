// An address that is none of the program's pages.
import { Link } from '../components/Link';
import { PageFrame } from '../components/PageFrame';

export function TidakDitemukan() {
  return (
    <PageFrame title="Halaman tidak ditemukan" testId="not-found">
      <div class="card">
        <p>Alamat ini bukan salah satu halaman Dravona. Periksa tautannya, atau kembali ke dashboard.</p>
        <Link href="/dashboard">Ke Dashboard</Link>
      </div>
    </PageFrame>
  );
}
