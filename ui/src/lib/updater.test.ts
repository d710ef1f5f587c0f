import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../bridge', () => ({ invoke: (cmd: string, args?: unknown) => invoke(cmd, args) }));

const { runDesktopUpdater } = await import('./updater');

describe('runDesktopUpdater', () => {
  afterEach(() => {
    invoke.mockReset();
    vi.restoreAllMocks();
  });

  it('answers "none" when check finds nothing newer, without downloading', async () => {
    invoke.mockResolvedValueOnce(null);
    expect(await runDesktopUpdater()).toBe('none');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('plugin:updater|check', undefined);
  });

  it('installs the offered update by its rid with a channel', async () => {
    invoke.mockResolvedValueOnce({ rid: 4, version: '0.2.33', currentVersion: '0.2.32' });
    invoke.mockResolvedValueOnce(null);
    expect(await runDesktopUpdater()).toBe('installed');
    expect(invoke).toHaveBeenLastCalledWith('plugin:updater|download_and_install', {
      rid: 4,
      onEvent: expect.any(Number),
    });
  });

  it.each([
    ['check fails', [new Error('jaringan')]],
    ['install fails', [{ rid: 1 }, new Error('tanda tangan')]],
  ])('answers "failed" and logs it when %s', async (_name, answers) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const a of answers) {
      if (a instanceof Error) invoke.mockRejectedValueOnce(a);
      else invoke.mockResolvedValueOnce(a);
    }
    expect(await runDesktopUpdater()).toBe('failed');
    expect(warn).toHaveBeenCalledWith('[app-config] desktop updater failed', expect.any(Error));
  });
});
