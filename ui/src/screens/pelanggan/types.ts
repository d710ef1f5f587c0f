// What the core answers for the customer screen and the customer categories section.
import type { SyncChipData } from '../../sync/SyncChip';

export interface CustomerFields {
  name: string;
  phone: string;
  email: string;
  identityNumber: string;
  gender: string;
  birthday: string;
  address: string;
  memo: string;
  agentTierId: string;
  categoryId: string;
}

export interface CustomerRow {
  id: string;
  name: string;
  phone: string | null;
  email: string | null;
  identityNumber: string | null;
  address: string | null;
  memo: string | null;
  active: boolean;
  categoryName: string;
  tierLabel: string;
  genderLabel: string;
  birthdayText: string;
  notas: number;
  spendText: string;
  lastVisitText: string;
  outstanding: number;
  outstandingText: string;
  duplicatePhone: boolean;
  phoneWarning: string | null;
  syncChip: SyncChipData | null;
}

export interface CustomerList {
  rows: CustomerRow[];
  hiddenInactive: number;
  total: number;
}

export interface CustomerSale {
  id: string;
  nota: string;
  dateText: string;
  status: string;
  canceled: boolean;
  totalText: string;
  remaining: number;
  remainingText: string;
  syncChip: SyncChipData | null;
}

export interface CustomerDetail extends CustomerRow {
  sales: CustomerSale[];
}

export interface Choice {
  value: string;
  label: string;
}

export interface CustomerForm {
  draft: CustomerFields;
  categories: Choice[];
  tiers: Choice[];
  genders: Choice[];
  tierHint: string;
  categoryHint: string;
  today: string;
}

export interface CustomerCheck {
  problems: Partial<Record<keyof CustomerFields, string>>;
  warnings: { phone?: string; email?: string };
}

export type CustomerLifetime =
  | { online: true; notas: number; spendText: string; firstVisitText: string; lastVisitText: string }
  | { online: false; note: string };

export interface CustomerCategory {
  id: string;
  name: string;
}
