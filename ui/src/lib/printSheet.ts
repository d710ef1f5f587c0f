// Page printing for sheet documents (a nota on A5/A4, label sheets): the platform's own print
// dialog for the current page — the web view's print operation in the window, the browser's in
// serve mode. The document to print is already on the page with its print styles; this only
// names the job, turns the page when asked and reports a dialog that would not open.
//
//   await printSheet('Nota ' + nota);            // portrait
//   await printSheet('Laporan Laba Rugi', true);  // landscape
import { call } from '../commands';
import { showToast } from '../toast/toast';

export const PRINT_DIALOG_FAILED = 'Dialog cetak tidak terbuka. Coba sekali lagi; bila tetap gagal, perbarui aplikasinya.';

// What printing needs of the page; the real window and document in use, a stand-in in tests.
export interface PrintHost {
  print(): void;
  doc: { title: string; head: { appendChild(n: unknown): unknown }; createElement(tag: 'style'): { textContent: string | null; remove(): void } };
}

const realHost = (): PrintHost => ({ print: () => window.print(), doc: document as unknown as PrintHost['doc'] });

// Opens the print dialog; false when it could not be opened (already logged and told).
export async function printSheet(jobName: string, landscape = false, host: PrintHost = realHost()): Promise<boolean> {
  const { doc } = host;
  const title = doc.title;
  const page = doc.createElement('style');
  page.textContent = `@page { size: ${landscape ? 'landscape' : 'portrait'}; }`;
  try {
    doc.title = jobName; // the job's name in the dialog and the print queue
    doc.head.appendChild(page);
    host.print();
    return true;
  } catch (e) {
    const platform = await call('app_info').then(
      (a) => a.platform,
      () => 'unknown',
    );
    call('telemetry_error', {
      message: 'print: ' + (e instanceof Error ? e.message : String(e)),
      details: { kind: 'print', platform, jobName },
    }).catch(() => {});
    showToast(PRINT_DIALOG_FAILED, 'error');
    return false;
  } finally {
    page.remove();
    doc.title = title;
  }
}
