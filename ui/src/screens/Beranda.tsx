import { useEffect, useState } from 'preact/hooks';
import { BridgeError, invoke, platform } from '../bridge';

interface AppInfo {
  productName: string;
  version: string;
  platform: string;
  today: string;
}

export function Beranda() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    invoke<AppInfo>('app_info')
      .then(setInfo)
      .catch((e: unknown) => setError(e instanceof BridgeError ? e.message : String(e)));
  }, []);

  if (error) {
    return (
      <div class="card error" role="alert" data-testid="bridge-error">
        {error}
      </div>
    );
  }
  if (!info) return <div class="card">Memuat...</div>;
  return (
    <div class="card" data-testid="app-info">
      <h1>{info.productName}</h1>
      <dl>
        <dt>Versi</dt>
        <dd data-testid="app-version">{info.version}</dd>
        <dt>Platform</dt>
        <dd data-testid="app-platform">{platform()}</dd>
        <dt>Tanggal</dt>
        <dd>{info.today}</dd>
      </dl>
    </div>
  );
}
