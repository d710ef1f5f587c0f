// What the cash screen's commands answer (core/app/cash_commands.cpp builds every text).
import type { SyncChipData } from '../../sync/SyncChip';

export interface Choice {
  value: string;
  label: string;
}

export interface KasFact {
  label: string;
  value: string;
}

export interface KasDrawer {
  counted: boolean;
  lastCount: string;
  facts: KasFact[];
  expected: number;
  expectedText: string;
  needsServer: boolean;
  fromServer: boolean;
  warning: string | null;
}

export interface KasEntryRow {
  id: string;
  kind: 'MASUK' | 'KELUAR';
  note: string;
  meta: string;
  amountText: string;
  balanceText: string;
  locked: boolean;
  deleteText: string;
  syncChip: SyncChipData | null;
}

export interface KasCountRow {
  id: string;
  number: string;
  when: string;
  line: string;
  note: string;
  selisih: number;
  selisihText: string;
}

export interface KasCategory {
  id: string;
  name: string;
  jenis: string;
  jenisLabel: string;
}

export interface KasPage {
  can: { create: boolean; update: boolean; delete: boolean; count: boolean; manage: boolean };
  drawer: KasDrawer;
  setorCategoryId: string | null;
  entries: {
    summary: string;
    rows: KasEntryRow[];
    anyLocked: boolean;
    empty: boolean;
    filtered: boolean;
    opening: string;
    closing: string;
  };
  counts: KasCountRow[];
  categories: { KELUAR: KasCategory[]; MASUK: KasCategory[] };
  jenisChoices: { KELUAR: (Choice & { hint: string })[]; MASUK: (Choice & { hint: string })[] };
  filterChoices: { categories: Choice[]; jenis: Choice[]; users: Choice[] };
  offlineReason: string;
}

export interface KasQuery {
  text: string;
  kind: string;
  jenis: string;
  categoryId: string;
  userId: string;
  fromDay: string;
  toDay: string;
  minAmount: number | null;
  maxAmount: number | null;
}

export interface KasRecap {
  drawer: KasDrawer;
  lines: KasFact[];
  expected: number;
  expectedText: string;
  firstCount: boolean;
  warning: string | null;
}

export interface KasEntryForm {
  title: string;
  kind: 'MASUK' | 'KELUAR';
  id: string | null;
  placeholder: string;
  categories: (Choice & { hint: string })[];
  categoryId: string | null;
  hint: string;
  amount: number | null;
  note: string;
}
