// @vitest-environment jsdom
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, flush, mount } from '../testing/dom';
import { BarcodeCameraButton, cameraFailure, SCAN_INTERVAL_MS } from './BarcodeScanner';

const w = window as unknown as { BarcodeDetector?: unknown };

function fakeCamera(opts: { refuse?: string; codes?: string[][] }) {
  const stopped: string[] = [];
  const track = { stop: () => stopped.push('track') };
  Object.defineProperty(window, 'isSecureContext', { value: true, configurable: true });
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: async () => {
        if (opts.refuse) throw Object.assign(new Error('no'), { name: opts.refuse });
        return { getTracks: () => [track] };
      },
    },
  });
  const frames = [...(opts.codes ?? [])];
  w.BarcodeDetector = class {
    static getSupportedFormats = async () => ['ean_13', 'code_128', 'qr_code'];
    constructor(public options: { formats: string[] }) {}
    async detect() {
      return (frames.shift() ?? []).map((rawValue) => ({ rawValue }));
    }
  };
  HTMLMediaElement.prototype.play = () => Promise.resolve();
  return { stopped };
}

afterEach(async () => {
  vi.useRealTimers();
  delete w.BarcodeDetector;
  await cleanup();
});

describe('camera scanning', () => {
  it('is only an icon where the web view has no barcode detector', async () => {
    const view = await mount(<BarcodeCameraButton onScan={() => {}} />);
    expect(view.root.querySelector('button')).toBeNull();
    expect(view.root.querySelector('.barcode-ikon svg')).not.toBeNull();
  });

  it('hands over the first code that is not blank, then lets the camera go', async () => {
    const camera = fakeCamera({ codes: [[], ['  '], [' 8998866200301 ']] });
    const scanned: string[] = [];
    const view = await mount(<BarcodeCameraButton onScan={(c) => scanned.push(c)} />);
    const button = view.root.querySelector<HTMLButtonElement>('button')!;
    expect(button.getAttribute('aria-label')).toBe('Pindai barcode dengan kamera');
    expect(button.title).toBe('Pindai dengan kamera');
    await click(button);
    expect(view.get('pindai').textContent).toContain('Arahkan kamera ke barcode. Terbaca otomatis.');
    vi.useFakeTimers();
    const video = view.root.querySelector('video')!;
    await act(() => void video.onplaying!(new Event('playing')));
    for (let i = 0; i < 3; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(SCAN_INTERVAL_MS)));
    expect(scanned).toEqual(['8998866200301']);
    expect(camera.stopped).toEqual(['track']);
    expect(view.find('pindai')).toBeNull();
  });

  it('says why the camera did not open', async () => {
    fakeCamera({ refuse: 'NotAllowedError' });
    const view = await mount(<BarcodeCameraButton onScan={() => {}} />);
    await click(view.root.querySelector('button')!);
    await flush();
    expect(view.get('pindai').querySelector('[role="alert"]')?.textContent).toBe(
      'Izin kamera ditolak. Izinkan kamera untuk Dravona di pengaturan aplikasi, lalu coba lagi.',
    );
  });

  it.each([
    ['SecurityError', 'Izin kamera ditolak. Izinkan kamera untuk Dravona di pengaturan aplikasi, lalu coba lagi.'],
    ['NotFoundError', 'Kamera tidak ditemukan di perangkat ini.'],
    ['OverconstrainedError', 'Kamera tidak ditemukan di perangkat ini.'],
    ['NotReadableError', 'Kamera tidak bisa dibuka. Tutup aplikasi lain yang memakai kamera, lalu coba lagi.'],
  ])('a camera refusing with %s', (name, sentence) => {
    expect(cameraFailure({ name })).toBe(sentence);
  });
});
