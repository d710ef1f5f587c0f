// The settings page's answers from the core, typed once for commands.ts.
export interface Choice {
  value: string;
  label: string;
  hint: string;
  extra: number;
}

export interface TokoProfile {
  address: string | null;
  phone: string | null;
  email: string | null;
  openDays: string[];
  openTime: string | null;
  closeTime: string | null;
  logoUrl: string | null;
}

export interface StrukSettings {
  header: string | null;
  footer: string | null;
  showLogo: boolean;
  paper: string;
  largeText: boolean;
  showCashier: boolean;
}

export interface LabelSettings {
  showToko: boolean;
  showTanggal: boolean;
  showNama: boolean;
  showHarga: boolean;
  showSatuan: boolean;
  showKode: boolean;
  paper: string;
}

// Numbers as typed stay text until the core reads them.
export interface KasirPrefs {
  defaultPaymentMethod: string;
  minDpPercent: number | string;
  autoPrint: boolean;
  showStock: boolean;
  rounding: string;
  piutangAlertDays: number | string;
  pesananTungguDays: number | string;
  ppnEnabled: boolean;
  ppnRate: number | string;
  ppnMode: string;
}

export interface TokoSettings {
  identity: { tenantId: string; tokoName: string; notaPrefix: string | null; notaFormat: string | null };
  profile: TokoProfile;
  struk: StrukSettings;
  label: LabelSettings;
  kasir: KasirPrefs;
  commissionTiming: string;
  discountPasswordSet: boolean;
  updatedAt: string | null;
  fromReplica: boolean;
}

export interface SettingsSection {
  id: string;
  title: string;
  group: string;
}

export interface SettingsViewAnswer {
  settings: TokoSettings;
  sections: SettingsSection[];
  canWrite: boolean;
  canAccounts: boolean;
  logoSrc: string | null;
  logoCached: boolean;
  openDaysLabel: string;
  choices: {
    paperSizes: Choice[];
    labelPapers: Choice[];
    roundingModes: Choice[];
    ppnModes: Choice[];
    weekdays: Choice[];
    paymentMethods: Choice[];
    minDpPresets: number[];
  };
}

export interface KasirExamples {
  rounding: { value: string; example: string }[];
  minDp: string;
  ppn: string;
}

export interface StrukPreviewAnswer {
  paper: string;
  columns: number;
  widthMm: number;
  logoSrc: string | null;
  lines: { text: string; align: 'left' | 'center' | 'right'; bold: boolean; tall: boolean }[];
}

export interface PaymentAccountRow {
  id: string;
  method: string;
  methodLabel: string;
  name: string;
  detail: string;
  active: boolean;
}

export interface DeviceRow {
  id: string;
  name: string;
  slot: number;
  userName: string | null;
  lastSeenAt: string | null;
  lastSeenText: string;
  statusLabel: string;
  revokedAt: string | null;
  pendingCount: number;
  isCurrent: boolean;
}
