// The lines of the cart: name and pilihan, unit choice, − / typed quantity / +, the price where
// the user may change it, the line total, the base quantity and the stock warning. Typed figures
// go to the core as typed; the field shows the core's figure again once left.
import { CoreEntry } from './Entry';
import type { CartLine, QuoteLine, TillOp } from './types';

function LineEntry(props: { label: string; shown: string; name: string; onApply: (text: string) => void; wide?: boolean }) {
  return (
    <CoreEntry
      class={'angka kasir-entri' + (props.wide ? ' kasir-entri-lebar' : '')}
      aria-label={props.label}
      data-testid={props.name}
      shown={props.shown}
      onApply={props.onApply}
    />
  );
}

function Line(props: { line: QuoteLine; unitId?: string; edit: (op: TillOp) => void; onPilihan: (line: QuoteLine) => void }) {
  const l = props.line;
  const key = l.key;
  return (
    <li class="kasir-baris" data-testid="kasir-baris">
      <div class="kasir-baris-atas">
        <div class="kasir-baris-nama">
          <strong>{l.name}</strong>
          {l.optionsText && <span class="kasir-baris-sub">{l.optionsText}</span>}
        </div>
        <strong class="angka kasir-baris-total" data-testid="kasir-baris-total">
          {l.totalText}
        </strong>
        <button
          type="button"
          class="btn btn-kecil btn-polos kasir-hapus"
          aria-label={'Hapus ' + l.name}
          title="Hapus"
          onClick={() => props.edit({ kind: 'remove', key })}
        >
          ×
        </button>
      </div>
      <div class="kasir-baris-kendali">
        <div class="kasir-jumlah" role="group" aria-label={'Jumlah ' + l.name}>
          <button type="button" class="btn btn-kecil" aria-label="Kurangi" onClick={() => props.edit({ kind: 'step', key, delta: -1 })}>
            −
          </button>
          <LineEntry label={'Jumlah ' + l.name} name="kasir-qty" shown={l.qtyText} onApply={(text) => props.edit({ kind: 'qty', key, text })} />
          <button type="button" class="btn btn-kecil" aria-label="Tambah" onClick={() => props.edit({ kind: 'step', key, delta: 1 })}>
            +
          </button>
        </div>
        {l.units.length > 0 ? (
          <select
            class="kasir-satuan"
            aria-label={'Satuan ' + l.name}
            value={props.unitId}
            onChange={(e) => props.edit({ kind: 'unit', key, unitId: (e.target as HTMLSelectElement).value })}
          >
            {l.units.map((u) => (
              <option key={u.id} value={u.id}>
                {u.name}
              </option>
            ))}
          </select>
        ) : (
          <span class="kasir-satuan-teks">{l.unitName}</span>
        )}
        <span class="kasir-harga">
          {l.canEditPrice ? (
            <LineEntry
              label={'Harga ' + l.name}
              name="kasir-harga"
              wide
              shown={l.priceText}
              onApply={(text) => props.edit({ kind: 'price', key, text })}
            />
          ) : (
            <span class="angka">{l.priceText}</span>
          )}
          {l.struckPriceText && <s class="muted angka">{l.struckPriceText}</s>}
        </span>
        {l.hasOptions && (
          <button type="button" class="btn btn-kecil btn-polos" onClick={() => props.onPilihan(l)}>
            Pilihan
          </button>
        )}
      </div>
      {l.baseQtyText && <span class="kasir-baris-sub">{l.baseQtyText}</span>}
      {l.warning && (
        <span class="kasir-peringatan" role="status">
          {l.warning}
        </span>
      )}
    </li>
  );
}

export function CartLines(props: {
  lines: QuoteLine[];
  // The cart's own lines, for the unit each one is in.
  cartLines: CartLine[];
  emptyText?: { title: string; text: string };
  edit: (op: TillOp) => void;
  onPilihan: (line: QuoteLine) => void;
}) {
  if (props.lines.length === 0) {
    return (
      <div class="kasir-kosong" data-testid="keranjang-kosong">
        <strong>{props.emptyText?.title}</strong>
        <span class="muted">{props.emptyText?.text}</span>
      </div>
    );
  }
  return (
    <ul class="kasir-baris-daftar" aria-label="Keranjang">
      {props.lines.map((l) => (
        <Line key={l.key} line={l} unitId={props.cartLines.find((c) => c.key === l.key)?.unitId} edit={props.edit} onPilihan={props.onPilihan} />
      ))}
    </ul>
  );
}
