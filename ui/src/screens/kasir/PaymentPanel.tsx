// The payment side of the till: the methods, the account ("Rekening"), the amount field, the cash
// notes with "Uang pas" and "Ulang", the change, the hints, splits, the order switch with its
// promise date, the nota date where allowed, and the save button. Every figure and hint is the
// core's; each tap is one op.
import { Button } from '../../components/Button';
import { CoreEntry } from './Entry';
import type { Quote, TillOp } from './types';

type Edit = (op: TillOp) => unknown;

function AmountField(props: { label: string; shown: string; edit: Edit }) {
  return (
    <div class="field kasir-bayar-jumlah">
      <label class="field-label" for="kasir-jumlah">
        {props.label}
      </label>
      <CoreEntry
        id="kasir-jumlah"
        data-testid="kasir-jumlah"
        class="angka"
        inputMode="numeric"
        shown={props.shown}
        onType={(text) => props.edit({ kind: 'entered', text })}
      />
    </div>
  );
}

export function PaymentPanel(props: { quote: Quote; edit: Edit }) {
  const { quote, edit } = props;
  const p = quote.payment;
  const o = quote.order;
    return (
    <div class="kasir-bayar" data-testid="kasir-bayar">
      <div class="kasir-metode" role="radiogroup" aria-label="Metode pembayaran">
        {p.methods.map((m) => (
          <button
            type="button"
            role="radio"
            key={m.value}
            aria-checked={m.chosen}
            class={'kasir-metode-tombol' + (m.chosen ? ' kasir-metode-pilih' : '')}
            onClick={() => edit({ kind: 'method', method: m.value })}
          >
            {m.label}
          </button>
        ))}
      </div>
      {p.accounts.length > 0 && (
        <div class="field">
          <label class="field-label" for="kasir-rekening">
            {p.accountsLabel}
          </label>
          <select
            id="kasir-rekening"
            value={p.accounts.find((a) => a.chosen)?.id ?? ''}
            onChange={(e) => edit({ kind: 'account', accountId: (e.target as HTMLSelectElement).value })}
          >
            {p.accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </div>
      )}
      <AmountField label={p.amountLabel} shown={p.amountText} edit={edit} />
      {p.notes.length > 0 && (
        <div class="kasir-pecahan" role="group" aria-label="Pecahan uang">
          {p.notes.map((n) => (
            <Button
              small
              key={String(n.value)}
              variant={n.value === 'PAS' ? 'utama' : n.value === 'ULANG' ? 'polos' : 'biasa'}
              onClick={() => edit({ kind: 'note', value: n.value })}
            >
              {n.label}
            </Button>
          ))}
        </div>
      )}
      {p.changeLabel && (
        <div class="kasir-kembalian" data-testid="kasir-kembalian" role="status">
          <span>{p.changeLabel}</span>
          {p.changeText && <strong class="angka">{p.changeText}</strong>}
        </div>
      )}
      {p.hints.map((h) => (
        <p class="kasir-catatan" key={h}>
          {h}
        </p>
      ))}
      <Button small disabled={!p.canSplit} onClick={() => edit({ kind: 'split' })}>
        {p.splitLabel}
      </Button>
      {p.splits.length > 0 && (
        <section class="kasir-kotak" aria-labelledby="kasir-terbagi">
          <h3 id="kasir-terbagi" class="kasir-kotak-judul">
            {p.splitsTitle}
          </h3>
          <ul class="kasir-promo-daftar">
            {p.splits.map((s) => (
              <li key={s.index}>
                <span>{s.label}</span>
                <span class="angka">{s.amountText}</span>
                <Button small variant="polos" aria-label={'Hapus ' + s.label} onClick={() => edit({ kind: 'split-remove', index: s.index })}>
                  ×
                </Button>
              </li>
            ))}
          </ul>
          {p.sisaText && (
            <p class="kasir-sisa">
              <span>{p.sisaLabel}</span> <span class="angka">{p.sisaText}</span>
            </p>
          )}
          {p.paidInFull && <p class="chip chip-sukses">{p.paidInFullText}</p>}
        </section>
      )}
      <section class="kasir-kotak">
        <label class="check kasir-ambil">
          <input type="checkbox" checked={o.on} onChange={(e) => edit({ kind: 'order', on: (e.target as HTMLInputElement).checked })} />
          <span>
            <strong>{o.label}</strong>
            <span class="field-hint"> {o.hint}</span>
          </span>
        </label>
        {o.on && (
          <>
            {o.customerText && <p class="kasir-catatan kasir-catatan-awas">{o.customerText}</p>}
            <div class="field">
              <label class="field-label" for="kasir-janji">
                {o.promiseLabel}
              </label>
              <input
                id="kasir-janji"
                type="date"
                value={o.promiseDate}
                onChange={(e) => edit({ kind: 'promise', date: (e.target as HTMLInputElement).value })}
              />
              {o.promiseHint && <span class="field-hint">{o.promiseHint}</span>}
            </div>
            {o.minDpText && <p class="kasir-catatan kasir-catatan-awas">{o.minDpText}</p>}
          </>
        )}
      </section>
      {quote.backdate.allowed && (
        <div class="field">
          <label class="field-label" for="kasir-tanggal-nota">
            {quote.backdate.label}
          </label>
          <input
            id="kasir-tanggal-nota"
            type="date"
            value={quote.backdate.date ?? ''}
            onChange={(e) => edit({ kind: 'backdate', date: (e.target as HTMLInputElement).value || null })}
          />
          {quote.backdate.hint && <span class="field-hint">{quote.backdate.hint}</span>}
        </div>
      )}
    </div>
  );
}

// The save button: its label with the total; disabled with the reason as its title.
export function SaveButton(props: { quote: Quote; busy: boolean; onSave: () => void }) {
  const s = props.quote.save;
  return (
    <span class="kasir-simpan-bungkus" title={s.enabled ? undefined : (s.title ?? undefined)}>
      <Button
        variant="utama"
        class="kasir-simpan"
        data-testid="kasir-simpan"
        busy={props.busy}
        disabled={!s.enabled}
        title={s.enabled ? undefined : (s.title ?? undefined)}
        onClick={props.onSave}
      >
        <span>{s.label}</span>
        <span class="angka">{s.totalText}</span>
      </Button>
    </span>
  );
}
