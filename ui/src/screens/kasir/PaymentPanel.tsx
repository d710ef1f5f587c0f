// The payment side of the till: the methods, the account ("Rekening"), the amount field, the cash
// notes with "Uang pas" and "Ulang", the change, the hints, splits, the order switch with its
// promise date, the nota date where allowed, and the save button. Every figure and hint is the
// core's; each tap is one op.
import { useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { Totals } from './CartExtras';
import type { Cart, Quote, TillOp } from './types';

type Edit = (op: TillOp) => unknown;

function AmountField(props: { label: string; shown: string; placeholder?: string | null; edit: Edit }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <div class="field kasir-bayar-jumlah">
      <label class="field-label" for="kasir-jumlah">
        {props.label}
      </label>
      <input
        id="kasir-jumlah"
        data-testid="kasir-jumlah"
        class="angka"
        inputMode="numeric"
        autoComplete="off"
        placeholder={props.placeholder ?? undefined}
        value={text ?? props.shown}
        onFocus={(e) => {
          setText(props.shown);
          (e.target as HTMLInputElement).select();
        }}
        onInput={(e) => {
          const t = (e.target as HTMLInputElement).value;
          setText(t);
          props.edit({ kind: 'entered', text: t });
        }}
        onBlur={() => setText(null)}
      />
    </div>
  );
}

export function PaymentPanel(props: {
  cart: Cart;
  quote: Quote;
  edit: Edit;
  saving: boolean;
  onSave: () => void;
}) {
  const { cart, quote, edit } = props;
  const p = quote.payment;
  const o = quote.order;
  const cash = cart.payment.method === 'CASH';
  return (
    <div class="kasir-bayar" data-testid="kasir-bayar">
      <div class="kasir-metode" role="radiogroup" aria-label="Metode pembayaran">
        {p.methods.map((m) => (
          <button
            type="button"
            role="radio"
            key={m.value}
            aria-checked={cart.payment.method === m.value}
            class={'kasir-metode-tombol' + (cart.payment.method === m.value ? ' kasir-metode-pilih' : '')}
            onClick={() => edit({ kind: 'method', method: m.value })}
          >
            {m.label}
          </button>
        ))}
      </div>
      {!cash && p.accounts.length > 0 && (
        <div class="field">
          <label class="field-label" for="kasir-rekening">
            {p.accountLabel ?? 'Rekening'}
          </label>
          <select
            id="kasir-rekening"
            value={cart.payment.accountId ?? ''}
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
      <AmountField label={p.amountLabel} shown={p.amountText} placeholder={p.amountPlaceholder} edit={edit} />
      {cash && (
        <div class="kasir-pecahan" role="group" aria-label="Pecahan uang">
          <Button small variant="utama" onClick={() => edit({ kind: 'note', value: 'PAS' })}>
            Uang pas
          </Button>
          {p.notes.map((n) => (
            <Button small key={n.value} onClick={() => edit({ kind: 'note', value: n.value })}>
              {n.label}
            </Button>
          ))}
          <Button small variant="polos" onClick={() => edit({ kind: 'note', value: 'ULANG' })}>
            Ulang
          </Button>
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
        Bagi ke metode lain
      </Button>
      {p.splits.length > 0 && (
        <section class="kasir-kotak" aria-labelledby="kasir-terbagi">
          <h3 id="kasir-terbagi" class="kasir-kotak-judul">
            {p.splitTitle ?? 'Pembayaran terbagi'}
          </h3>
          <ul class="kasir-promo-daftar">
            {p.splits.map((s, i) => (
              <li key={i}>
                <span>{s.methodText ?? s.label}</span>
                <span class="angka">{s.amountText}</span>
                <Button small variant="polos" aria-label="Hapus pembayaran" onClick={() => edit({ kind: 'split-remove', index: i })}>
                  ×
                </Button>
              </li>
            ))}
          </ul>
          {p.sisaText && <p class="kasir-sisa angka">{p.sisaText}</p>}
          {p.paidInFull && <p class="chip chip-sukses">{typeof p.paidInFull === 'string' ? p.paidInFull : 'Terbayar penuh'}</p>}
        </section>
      )}
      <section class="kasir-kotak">
        <label class="check kasir-ambil">
          <input type="checkbox" checked={cart.order.on} onChange={(e) => edit({ kind: 'order', on: (e.target as HTMLInputElement).checked })} />
          <span>
            <strong>{o.label ?? 'Ambil nanti'}</strong>
            <span class="field-hint"> {o.description ?? 'Barang belum dibawa — jadi pesanan'}</span>
          </span>
        </label>
        {cart.order.on && (
          <>
            {o.customerRequired && <p class="kasir-catatan">{o.customerRequired}</p>}
            <div class="field">
              <label class="field-label" for="kasir-janji">
                {o.promiseLabel ?? 'Tanggal janji ambil'}
              </label>
              <input
                id="kasir-janji"
                type="date"
                value={cart.order.promiseDate}
                onChange={(e) => edit({ kind: 'promise', date: (e.target as HTMLInputElement).value })}
              />
              {o.promiseHint && <span class="field-hint">{o.promiseHint}</span>}
            </div>
            {o.dpWarning && <p class="kasir-catatan kasir-catatan-awas">{o.dpWarning}</p>}
          </>
        )}
      </section>
      {quote.backdate.allowed && (
        <div class="field">
          <label class="field-label" for="kasir-tanggal-nota">
            {quote.backdate.label ?? 'Tanggal nota'}
          </label>
          <input
            id="kasir-tanggal-nota"
            type="date"
            value={cart.backdate ?? ''}
            onChange={(e) => edit({ kind: 'backdate', date: (e.target as HTMLInputElement).value || null })}
          />
          {quote.backdate.hint && <span class="field-hint">{quote.backdate.hint}</span>}
        </div>
      )}
      <Totals rows={quote.totals} />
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
