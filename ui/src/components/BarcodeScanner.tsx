// The barcode icon beside a barcode field. Where the web view offers the camera in a secure
// context and a barcode detector, the icon is a button that opens the camera scanner; elsewhere
// it is only an icon. A reading is handed to the field as if typed and confirmed.
//
//   <BarcodeCameraButton onScan={(code) => lookup(code)} />
//   <BarcodeCameraButton title="Pindai barcode barang" onScan={setBarcode} />
import { useEffect, useRef, useState } from 'preact/hooks';
import { Button } from './Button';
import { Dialog } from './Dialog';

export const SCAN_FORMATS = ['ean_13', 'ean_8', 'upc_a', 'upc_e', 'code_128', 'code_39', 'itf'];
export const SCAN_INTERVAL_MS = 120;

interface DetectedCode {
  rawValue: string;
}
interface Detector {
  detect(source: HTMLVideoElement): Promise<DetectedCode[]>;
}
interface DetectorClass {
  new (options: { formats: string[] }): Detector;
  getSupportedFormats?: () => Promise<string[]>;
}

function detectorClass(): DetectorClass | null {
  const w = window as unknown as { BarcodeDetector?: DetectorClass };
  return w.BarcodeDetector ?? null;
}

export function cameraScanAvailable(): boolean {
  return (
    typeof window !== 'undefined' &&
    window.isSecureContext === true &&
    !!navigator.mediaDevices?.getUserMedia &&
    detectorClass() !== null
  );
}

const NO_DETECTOR = 'Peramban ini belum bisa memindai lewat kamera. Pakai scanner Bluetooth atau ketik barcodenya.';

// The sentence for a camera that would not start.
export function cameraFailure(e: unknown): string {
  const name = (e as { name?: string })?.name ?? '';
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return 'Izin kamera ditolak. Izinkan kamera untuk Dravona di pengaturan aplikasi, lalu coba lagi.';
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'Kamera tidak ditemukan di perangkat ini.';
  return 'Kamera tidak bisa dibuka. Tutup aplikasi lain yang memakai kamera, lalu coba lagi.';
}

function BarcodeIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M2 5h2v14H2zm3 0h1v14H5zm2 0h2v14H7zm3 0h1v14h-1zm3 0h2v14h-2zm3 0h1v14h-1zm2 0h3v14h-3z"
      />
    </svg>
  );
}

function ScannerDialog(props: { title: string; onScan: (code: string) => void; onClose: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setInterval> | undefined;
    let live = true;
    const stop = () => {
      clearInterval(timer);
      stream?.getTracks().forEach((t) => t.stop());
      stream = null;
    };
    (async () => {
      const Detector = detectorClass();
      if (!Detector) return setProblem(NO_DETECTOR);
      let formats = SCAN_FORMATS;
      try {
        const supported = await Detector.getSupportedFormats?.();
        if (supported?.length) formats = SCAN_FORMATS.filter((f) => supported.includes(f));
      } catch {
        // The platform cannot tell: ask for every format.
      }
      try {
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: 'environment' } }, audio: false });
      } catch (e) {
        if (live) setProblem(cameraFailure(e));
        return;
      }
      if (!live || !video.current) return stop();
      const el = video.current;
      el.srcObject = stream;
      const detector = new Detector({ formats });
      el.onplaying = () => {
        timer = setInterval(async () => {
          try {
            const found = await detector.detect(el);
            const code = found.map((f) => f.rawValue.trim()).find((v) => v !== '');
            if (!code || !live) return;
            live = false;
            stop();
            navigator.vibrate?.(60);
            props.onScan(code);
            props.onClose();
          } catch {
            // A frame that cannot be read: try the next one.
          }
        }, SCAN_INTERVAL_MS);
      };
      await el.play().catch(() => {});
    })();
    return () => {
      live = false;
      stop();
    };
  }, []);
  return (
    <Dialog
      title={props.title}
      onClose={props.onClose}
      wide
      testId="pindai"
      footer={<Button onClick={props.onClose}>Batal</Button>}
    >
      <div class="pindai-isi">
        <Button small class="pindai-tutup" aria-label="Batal memindai" onClick={props.onClose}>
          ×
        </Button>
        {problem ? (
          <p class="form-error pindai-masalah" role="alert">
            {problem}
          </p>
        ) : (
          <div class="pindai-layar">
            <video ref={video} muted playsInline />
            <span class="pindai-bingkai" aria-hidden="true" />
          </div>
        )}
      </div>
      <p class="field-hint">Arahkan kamera ke barcode. Terbaca otomatis.</p>
    </Dialog>
  );
}

export function BarcodeCameraButton(props: { onScan: (code: string) => void; title?: string }) {
  const [open, setOpen] = useState(false);
  if (!cameraScanAvailable()) {
    return (
      <span class="barcode-ikon" aria-hidden="true">
        <BarcodeIcon />
      </span>
    );
  }
  return (
    <>
      <button
        type="button"
        class="btn btn-polos barcode-ikon"
        aria-label="Pindai barcode dengan kamera"
        title="Pindai dengan kamera"
        onClick={() => setOpen(true)}
      >
        <BarcodeIcon />
      </button>
      {open && <ScannerDialog title={props.title ?? 'Pindai barcode'} onScan={props.onScan} onClose={() => setOpen(false)} />}
    </>
  );
}
