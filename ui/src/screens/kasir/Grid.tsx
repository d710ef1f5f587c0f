// The item grid of the till: the search and scan box, the category chips, the switch for items
// out of stock, and one card per item with its badge. Everything on a card is the core's text.
import type { RefObject } from 'preact';
import { BarcodeCameraButton } from '../../components/BarcodeScanner';
import { CheckField } from '../../components/ChoiceFields';
import { Link } from '../../components/Link';
import { EmptyState, ErrorState, LoadingState } from '../../components/States';
import type { GridCard, GridView } from './types';

export const SEARCH_PLACEHOLDER = 'Cari / scan barcode barang...';

export function SearchBox(props: {
  inputRef: RefObject<HTMLInputElement | null>;
  value: string;
  onInput: (v: string) => void;
  onEnter: (text: string) => void;
}) {
  return (
    <div class="kasir-cari" role="search">
      <input
        ref={props.inputRef}
        type="search"
        class="kasir-cari-input"
        data-testid="kasir-cari"
        aria-label={SEARCH_PLACEHOLDER}
        placeholder={SEARCH_PLACEHOLDER}
        autoComplete="off"
        spellcheck={false}
        value={props.value}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.isComposing) return;
          e.preventDefault();
          props.onEnter((e.target as HTMLInputElement).value);
        }}
      />
      <BarcodeCameraButton onScan={props.onEnter} />
    </div>
  );
}

export function CategoryChips(props: {
  categories: { id: string; name: string }[];
  value: string | null;
  onChange: (id: string | null) => void;
}) {
  const chip = (id: string | null, name: string) => (
    <button
      type="button"
      key={id ?? ''}
      class={'kasir-chip' + (props.value === id ? ' kasir-chip-pilih' : '')}
      aria-pressed={props.value === id}
      onClick={() => props.onChange(id)}
    >
      {name}
    </button>
  );
  return (
    <div class="kasir-chips" role="group" aria-label="Kategori">
      {chip(null, 'Semua')}
      {props.categories.map((c) => chip(c.id, c.name))}
    </div>
  );
}

function Badge({ badge }: { badge: NonNullable<GridCard['badge']> }) {
  const tone = badge.kind === 'habis' ? ' chip-bahaya' : badge.low ? ' chip-peringatan' : '';
  return <span class={'chip kasir-badge' + tone + (badge.low ? ' kasir-badge-sedikit' : '')}>{badge.text}</span>;
}

function Card({ card, onAdd }: { card: GridCard; onAdd: (id: string) => void }) {
  return (
    <li>
      <button
        type="button"
        class="kasir-kartu"
        data-testid="kasir-kartu"
        disabled={card.disabled}
        onClick={() => onAdd(card.itemId)}
      >
        <span class="kasir-foto" aria-hidden="true">
          {card.photoUrl ? <img src={card.photoUrl} alt="" loading="lazy" /> : <span>{card.name.slice(0, 1)}</span>}
        </span>
        <span class="kasir-kartu-nama">{card.name}</span>
        <span class="kasir-kartu-sub">{card.subtitle}</span>
        <span class="kasir-kartu-harga">{card.priceText}</span>
        {(card.unitsText || card.optionsText) && (
          <span class="kasir-kartu-sub">{[card.unitsText, card.optionsText].filter(Boolean).join(' · ')}</span>
        )}
        {card.badge && <Badge badge={card.badge} />}
      </button>
    </li>
  );
}

export function ItemGrid(props: { view: GridView | null; failed: boolean; onRetry: () => void; onAdd: (itemId: string) => void }) {
  const v = props.view;
  if (!v && props.failed) return <ErrorState message="Katalog gagal dimuat di perangkat ini." onRetry={props.onRetry} />;
  if (!v) return <LoadingState />;
  if (v.state === 'failed') return <ErrorState message={v.text ?? v.title ?? ''} onRetry={props.onRetry} />;
  if (v.state === 'empty' || v.state === 'nomatch') {
    return (
      <EmptyState
        title={v.title ?? ''}
        text={v.text}
        action={
          v.link && (
            <Link class="btn btn-utama" href={v.link.to}>
              {v.link.label}
            </Link>
          )
        }
      />
    );
  }
  return (
    <ul class="kasir-grid" aria-label="Barang">
      {v.cards.map((c) => (
        <Card key={c.itemId} card={c} onAdd={props.onAdd} />
      ))}
    </ul>
  );
}

export function StockSwitch(props: { value: boolean; onChange: (v: boolean) => void }) {
  return <CheckField label="Termasuk stok kosong" name="termasukKosong" checked={props.value} onChange={props.onChange} />;
}
