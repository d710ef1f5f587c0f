// The desktop updater flow, the only caller of the updater commands: ask for a newer build,
// then download, verify and install it. The program is not restarted here; the screens that
// call this ask the user to close and reopen the program.
//
//   const outcome = await runDesktopUpdater();   // "installed" | "none" | "failed"
import { invoke } from '../bridge';

export type DesktopUpdaterOutcome = 'installed' | 'none' | 'failed';

export interface DesktopUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

let nextChannel = 1;

export async function runDesktopUpdater(): Promise<DesktopUpdaterOutcome> {
  try {
    const update = await invoke<DesktopUpdate | null>('plugin:updater|check');
    if (update == null) return 'none';
    // Progress arrives on this channel (started, progress, finished); nothing here shows it.
    const onEvent = nextChannel++;
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent });
    return 'installed';
  } catch (error) {
    console.warn('[app-config] desktop updater failed', error);
    return 'failed';
  }
}
