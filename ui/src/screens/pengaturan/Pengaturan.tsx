// Settings: the page itself needs no permission; each section has its own gate. This version has
// the users and roles sections; the others say they are not here yet.
import { Link } from '../../components/Link';
import { PageFrame } from '../../components/PageFrame';
import { useGates, opens } from '../../shell/gates';
import { NOT_IN_VERSION } from '../BelumTersedia';
import type { ScreenProps } from '../routes';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { call } from '../../commands';
import { PrinterPerangkat } from './printer';
import { Pengguna } from './Pengguna';
import { Role } from './Role';

export function Pengaturan({ query }: ScreenProps) {
  const gates = useGates();
  const bagian = query.get('bagian');
  // The printer section exists where this program has its printer plugin.
  const printerState = useCoreAnswer(() => call('printer_state'), []);
  const printer = printerState.value?.bridgeAvailable === true;
  if (!gates) return null;
  const users = opens(gates, '/pengaturan?bagian=pengguna');
  const roles = opens(gates, '/pengaturan?bagian=role');
  return (
    <PageFrame title="Pengaturan">
      <nav class="card" aria-label="Bagian pengaturan">
        <ul>
          {users && (
            <li>
              <Link href="/pengaturan?bagian=pengguna" aria-current={bagian === 'pengguna' ? 'page' : undefined}>
                Pengguna
              </Link>
            </li>
          )}
          {roles && (
            <li>
              <Link href="/pengaturan?bagian=role" aria-current={bagian === 'role' ? 'page' : undefined}>
                Role & Izin
              </Link>
            </li>
          )}
          {printer && (
            <li>
              <Link href="/pengaturan?bagian=printer" aria-current={bagian === 'printer' ? 'page' : undefined}>
                Printer
              </Link>
            </li>
          )}
        </ul>
      </nav>
      {bagian === 'pengguna' && users && <Pengguna />}
      {bagian === 'role' && roles && <Role />}
      {bagian === 'printer' && printer && <PrinterPerangkat />}
      {bagian &&
        !(bagian === 'pengguna' && users) &&
        !(bagian === 'role' && roles) &&
        !(bagian === 'printer' && printer) &&
        (bagian !== 'printer' || !printerState.loading) && <p class="card">{NOT_IN_VERSION}</p>}
    </PageFrame>
  );
}
