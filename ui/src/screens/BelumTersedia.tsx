// The page of a routed screen that this version does not have yet: routed and gated like the
// real screen, and saying so plainly.
import { PageFrame } from '../components/PageFrame';
import type { ScreenProps } from './routes';

export const NOT_IN_VERSION = 'Layar ini belum tersedia di versi Dravona ini.';

export function BelumTersedia({ title }: ScreenProps) {
  return (
    <PageFrame title={title} testId="not-in-version">
      <div class="card">
        <p>{NOT_IN_VERSION}</p>
        <p class="muted">Halaman lain yang boleh Anda buka ada di menu bawah.</p>
      </div>
    </PageFrame>
  );
}
