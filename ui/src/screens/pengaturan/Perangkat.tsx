// "Perangkat": the shop's devices with their slot, user and last contact; renaming, revoking and
// restoring one. The server's device endpoints decide.
import { useState } from 'preact/hooks';
import { call } from '../../commands';
import { useDialogAction } from '../../components/action';
import { Button } from '../../components/Button';
import { ConfirmDialog, Dialog, FormActions } from '../../components/Dialog';
import { TextField } from '../../components/Field';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import { Table } from '../../components/Table';
import { useCoreAnswer } from '../../lib/coreAnswer';
import { showToast } from '../../toast/toast';
import { useServerReachable } from './online';
import type { DeviceRow } from './types';

export function Perangkat() {
  const list = useCoreAnswer(() => call('devices_list'), [], ['session']);
  const online = useServerReachable();
  const [renaming, setRenaming] = useState<DeviceRow | null>(null);
  const [revoking, setRevoking] = useState<DeviceRow | null>(null);
  const answer = list.value;
  if (!answer && list.error) return <ErrorState message="Gagal memuat daftar perangkat." onRetry={list.reload} />;
  if (!answer) return <LoadingState />;
  return (
    <section class="card settings-section" aria-labelledby="judul-perangkat" data-testid="bagian-perangkat">
      <h2 id="judul-perangkat">Perangkat</h2>
      <Table
        caption="Daftar perangkat"
        rows={answer.devices}
        rowKey={(d) => d.id}
        empty={<EmptyState title="Belum ada perangkat" />}
        columns={[
          { key: 'name', header: 'Nama', cell: (d) => (d.isCurrent ? d.name + ' (perangkat ini)' : d.name) },
          { key: 'slot', header: 'No.', cell: (d) => String(d.slot) },
          { key: 'user', header: 'Pengguna', cell: (d) => d.userName ?? '' },
          { key: 'seen', header: 'Terakhir terlihat', cell: (d) => d.lastSeenText },
          { key: 'status', header: 'Status', cell: (d) => <span class={'chip' + (d.revokedAt ? ' chip-bahaya' : ' chip-sukses')}>{d.statusLabel}</span> },
          {
            key: 'aksi',
            header: 'Aksi',
            cell: (d) => (
              <span class="actions">
                {(answer.canManage || d.isCurrent) && (
                  <Button small offline={!online} onClick={() => setRenaming(d)} aria-label={'Ganti nama ' + d.name}>
                    Ganti nama
                  </Button>
                )}
                {answer.canManage && !d.isCurrent && (d.revokedAt ? (
                  <Button
                    small
                    offline={!online}
                    onClick={async () => {
                      await call('device_restore', { id: d.id }).then(() => showToast('Perangkat dipulihkan', 'success'), () => showToast('Gagal memulihkan perangkat.', 'error'));
                      list.reload();
                    }}
                  >
                    Pulihkan
                  </Button>
                ) : (
                  <Button small variant="bahaya" offline={!online} onClick={() => setRevoking(d)} aria-label={'Cabut ' + d.name}>
                    Cabut
                  </Button>
                ))}
              </span>
            ),
          },
        ]}
      />
      {renaming && <RenameDialog device={renaming} onClose={() => setRenaming(null)} onDone={list.reload} />}
      {revoking && (
        <ConfirmDialog
          title={'Cabut ' + revoking.name + '?'}
          description="Perangkat ini keluar dan tidak bisa menyinkronkan data sampai dipulihkan."
          destructive
          onConfirm={async () => {
            await call('device_revoke', { id: revoking.id });
            showToast('Perangkat dicabut', 'success');
            setRevoking(null);
            list.reload();
          }}
          onCancel={() => setRevoking(null)}
        />
      )}
    </section>
  );
}

function RenameDialog(props: { device: DeviceRow; onClose: () => void; onDone: () => void }) {
  const [name, setName] = useState(props.device.name);
  const { busy, error, finish } = useDialogAction(props.onDone, props.onClose);
  return (
    <Dialog title="Ganti nama perangkat" onClose={props.onClose} testId="dialog-perangkat">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void finish(() => call('device_rename', { id: props.device.id, name }), 'Nama perangkat disimpan');
        }}
      >
        <TextField label="Nama perangkat" name="deviceName" value={name} maxLength={40} onInput={setName} />
        <FormActions busy={busy} error={error} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}
