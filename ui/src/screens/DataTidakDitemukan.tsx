// A link to a record that is not in this shop (a malformed id, or one the replica does not hold).
import type { BackLink } from '../components/PageFrame';
import { Link } from '../components/Link';
import { PageFrame } from '../components/PageFrame';

export function DataTidakDitemukan({ back }: { back: BackLink }) {
  return (
    <PageFrame title="Data tidak ditemukan" back={null} testId="missing-record">
      <div class="card">
        <p>
          Tautan ini menunjuk ke catatan yang tidak ada di toko ini — bisa jadi salah ketik, sudah dihapus, atau belum
          tersalin ke perangkat ini.
        </p>
        <Link href={back.href}>{back.label}</Link>
      </div>
    </PageFrame>
  );
}
