// What sits under the cart lines: the customer box (search, a new customer, the chip), the
// referral agent, the promotions picker, the manual discount with its Rp / % toggle, and the
// totals rows. The core answers every text; a pick is one op.
import { useEffect, useRef, useState } from 'preact/hooks';
import { call } from '../../commands';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { TextField } from '../../components/Field';
import { Link } from '../../components/Link';
import { CoreEntry } from './Entry';
import type { CustomerHit, DiscountMode, Quote, TillOp, TillToast, TotalRow } from './types';

// Customers shown under the box.
export const CUSTOMER_LIST_MAX = 8;

type Edit = (op: TillOp) => Promise<{ toast?: TillToast | null } | null | unknown>;

function NewCustomerDialog(props: { onClose: () => void; edit: Edit }) {
  const [name, setName] = useState('');
  const [phone, setPhone] = useState('');
  const [error, setError] = useState<string | null>(null);
  async function submit(e: Event) {
    e.preventDefault();
    const answer = (await props.edit({ kind: 'customer', customer: { mode: 'new', name, phone } })) as {
      toast?: TillToast | null;
    } | null;
    if (answer?.toast?.kind === 'error') return setError(answer.toast.title);
    if (answer) props.onClose();
  }
  return (
    <Dialog title="Pelanggan baru" onClose={props.onClose} testId="pelanggan-baru">
      <form onSubmit={submit} noValidate>
        <TextField label="Nama" name="namaPelanggan" value={name} onInput={setName} error={error} required />
        <TextField label="No. HP / WhatsApp" name="hpPelanggan" type="tel" value={phone} onInput={setPhone} />
        <div class="dialog-foot">
          <Button onClick={props.onClose}>Batal</Button>
          <Button type="submit" variant="utama">
            Pilih
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

export function CustomerBox(props: { quote: Quote; edit: Edit; onDone: () => void }) {
  const c = props.quote.customer;
  const chip = c.chip;
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<CustomerHit[]>([]);
  const [adding, setAdding] = useState(false);
  const asked = useRef(0);
  useEffect(() => {
    const mine = ++asked.current;
    if (query.trim() === '') return setHits([]);
    const t = setTimeout(() => {
      call('customer_search', { query, limit: CUSTOMER_LIST_MAX }).then(
        (r) => mine === asked.current && setHits(r.slice(0, CUSTOMER_LIST_MAX)),
        () => mine === asked.current && setHits([]),
      );
    }, 120);
    return () => clearTimeout(t);
  }, [query]);
  const pick = async (id: string) => {
    setQuery('');
    await props.edit({ kind: 'customer', customer: { mode: 'existing', customerId: id } });
    props.onDone();
  };
  return (
    <section class="kasir-kotak" aria-labelledby="kasir-pelanggan">
      <h3 id="kasir-pelanggan" class="kasir-kotak-judul">
        {c.boxLabel}
      </h3>
      {chip ? (
        <div class="kasir-pelanggan-chip" data-testid="pelanggan-chip">
          <span class="kasir-inisial" aria-hidden="true">
            {chip.initial}
          </span>
          <span class="kasir-pelanggan-isi">
            <span>
              <strong>{chip.name}</strong> {chip.isNew && <span class="chip">{chip.newText}</span>}
            </span>
            <span class="muted">{chip.phoneText}</span>
          </span>
          <Button small variant="polos" onClick={() => props.edit({ kind: 'customer', customer: null })}>
            {chip.changeLabel}
          </Button>
        </div>
      ) : (
        <>
          <div class="kasir-pelanggan-cari">
            <input
              type="search"
              aria-label="Cari pelanggan"
              placeholder="Cari nama atau no. HP"
              value={query}
              onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
            />
            <Button small onClick={() => setAdding(true)}>
              Pelanggan baru
            </Button>
          </div>
          {hits.length > 0 && (
            <ul class="kasir-pilihan-daftar" aria-label="Pelanggan">
              {hits.map((h) => (
                <li key={h.id}>
                  <button type="button" onClick={() => pick(h.id)}>
                    <strong>{h.name}</strong>
                    <span class="muted">{h.phone || 'Tanpa nomor'}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      {props.quote.agents && props.quote.agents.list.length > 0 && <AgentPicker agents={props.quote.agents} edit={props.edit} />}
      {adding && (
        <NewCustomerDialog
          edit={props.edit}
          onClose={() => {
            setAdding(false);
            props.onDone();
          }}
        />
      )}
    </section>
  );
}

function AgentPicker(props: { agents: NonNullable<Quote['agents']>; edit: Edit }) {
  const { label, list } = props.agents;
  const chosen = list.find((a) => a.chosen);
  const [filter, setFilter] = useState('');
  const f = filter.trim().toLowerCase();
  const shown = f ? list.filter((a) => a.name.toLowerCase().includes(f) || a.code.toLowerCase().includes(f)) : [];
  if (chosen) {
    return (
      <div class="kasir-referral">
        <span class="field-label">{label}</span>
        <span class="kasir-referral-isi">
          <strong>{chosen.name}</strong> <span class="muted">{[chosen.code, chosen.tierText].filter(Boolean).join(' · ')}</span>
        </span>
        <Button small variant="polos" onClick={() => props.edit({ kind: 'agent', agentCustomerId: null })}>
          Ganti
        </Button>
      </div>
    );
  }
  return (
    <div class="kasir-referral">
      <label class="field-label" for="kasir-referral">
        {label}
      </label>
      <input id="kasir-referral" type="search" value={filter} placeholder="Nama atau kode" onInput={(e) => setFilter((e.target as HTMLInputElement).value)} />
      {shown.length > 0 && (
        <ul class="kasir-pilihan-daftar" aria-label={label}>
          {shown.map((a) => (
            <li key={a.customerId}>
              <button
                type="button"
                onClick={() => {
                  setFilter('');
                  props.edit({ kind: 'agent', agentCustomerId: a.customerId });
                }}
              >
                <strong>{a.name}</strong>
                <span class="muted">{[a.code, a.tierText].filter(Boolean).join(' · ')}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function PromoPicker(props: { quote: Quote; edit: Edit }) {
  const p = props.quote.promos;
  return (
    <details class="kasir-promo" data-testid="kasir-promo">
      <summary>
        <span>Promo</span> <span class="muted">{p.summary}</span>
      </summary>
      {p.applied.length > 0 && (
        <ul class="kasir-promo-daftar">
          {p.applied.map((a) => (
            <li key={a.promoId}>
              <span>{a.name}</span>
              <span class="angka">{a.amountText}</span>
              <Button small variant="polos" aria-label={'Lepas ' + a.name} onClick={() => props.edit({ kind: 'promo-remove', id: a.promoId })}>
                ×
              </Button>
            </li>
          ))}
        </ul>
      )}
      {p.available.length > 0 && (
        <ul class="kasir-promo-daftar">
          {p.available.map((a) => (
            <li key={a.promoId}>
              <span>{a.name}</span>
              <span class="angka muted">{a.amountText}</span>
              {a.blockedText ? (
                <span class="field-hint">{a.blockedText}</span>
              ) : (
                <Button small onClick={() => props.edit({ kind: 'promo-add', id: a.promoId })}>
                  Pakai
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      {p.manageLink && <Link href={p.manageLink.to}>{p.manageLink.label}</Link>}
    </details>
  );
}

export function DiscountRow(props: { quote: Quote; edit: Edit }) {
  const d = props.quote.discount;
  if (!d.allowed) return d.note ? <p class="kasir-catatan">{d.note}</p> : null;
  const send = (mode: DiscountMode, t: string) => props.edit({ kind: 'discount', mode, text: t });
  return (
    <div class="kasir-diskon">
      <label class="field-label" for="kasir-diskon">
        Diskon
      </label>
      <div class="kasir-diskon-isi">
        <div class="kasir-segmen" role="group" aria-label="Jenis diskon">
          {(['RP', 'PERSEN'] as const).map((m) => (
            <button type="button" key={m} aria-pressed={d.mode === m} onClick={() => send(m, d.text)}>
              {m === 'RP' ? 'Rp' : '%'}
            </button>
          ))}
        </div>
        <CoreEntry id="kasir-diskon" class="angka" shown={d.text} onType={(t) => send(d.mode, t)} />
      </div>
      {(d.shownText ?? d.amountText) && <span class="field-hint angka">{d.shownText ?? d.amountText}</span>}
      {d.note && <span class="field-hint">{d.note}</span>}
    </div>
  );
}

export function Totals({ rows }: { rows: TotalRow[] }) {
  return (
    <dl class="kasir-total" data-testid="kasir-total">
      {rows.map((r) => (
        <div key={r.label} class={'kasir-total-baris' + (r.kind ? ' kasir-total-' + r.kind.toLowerCase() : '')}>
          <dt>{r.label}</dt>
          <dd class="angka">{r.value}</dd>
        </div>
      ))}
    </dl>
  );
}
