// The four states every list and page shows the same way: loading, empty, failed, offline.
//
//   if (!answer) return <LoadingState />;
//   if (error) return <ErrorState message={messageOf(error)} onRetry={reload} />;
//   if (rows.length === 0) return <EmptyState title="Belum ada pengguna" />;
import type { ComponentChildren } from 'preact';
import { Button } from './Button';

export function LoadingState({ text = 'Memuat...' }: { text?: string }) {
  return (
    <div class="state" role="status" aria-busy="true" data-testid="state-loading">
      <span class="spinner" aria-hidden="true" /> {text}
    </div>
  );
}

export function EmptyState(props: { title: string; text?: ComponentChildren; action?: ComponentChildren }) {
  return (
    <div class="state" data-testid="state-empty">
      <h2>{props.title}</h2>
      {props.text && <p>{props.text}</p>}
      {props.action}
    </div>
  );
}

export function ErrorState(props: { message: string; onRetry?: () => void; retryLabel?: string }) {
  return (
    <div class="state state-error" role="alert" data-testid="state-error">
      <p>{props.message}</p>
      {props.onRetry && <Button onClick={props.onRetry}>{props.retryLabel ?? 'Coba Lagi'}</Button>}
    </div>
  );
}

export function OfflineState(props: { text?: string; onRetry?: () => void }) {
  return (
    <div class="state" role="status" data-testid="state-offline">
      <h2>Perlu koneksi internet</h2>
      {props.text && <p>{props.text}</p>}
      {props.onRetry && <Button onClick={props.onRetry}>Coba Lagi</Button>}
    </div>
  );
}
