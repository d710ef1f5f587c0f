// Display formatters, the same rules as the core's (checked against one shared table).
// Money is whole rupiah; quantities are exact to a thousandth.

const QTY_SCALE = 1000;

export function groupThousands(n: bigint | number): string {
  const neg = n < 0;
  let digits = (neg ? -BigInt(n) : BigInt(n)).toString();
  const parts: string[] = [];
  while (digits.length > 3) {
    parts.unshift(digits.slice(-3));
    digits = digits.slice(0, -3);
  }
  parts.unshift(digits);
  return (neg ? '-' : '') + parts.join('.');
}

export function formatIDR(rupiah: number): string {
  return 'Rp ' + groupThousands(Math.trunc(rupiah));
}

export function formatIDRKurung(rupiah: number): string {
  return rupiah < 0 ? '(Rp ' + groupThousands(-Math.trunc(rupiah)) + ')' : formatIDR(rupiah);
}

export function qtyMilli(x: number): number {
  return Math.floor(x * QTY_SCALE + 0.5);
}

export function qtyRound(x: number): number {
  return qtyMilli(x) / QTY_SCALE;
}

export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

export function formatQty(q: number): string {
  const m = qtyMilli(q);
  const a = Math.abs(m);
  let out = (m < 0 ? '-' : '') + groupThousands(Math.floor(a / QTY_SCALE));
  const f = a % QTY_SCALE;
  if (f !== 0) out += ',' + String(f).padStart(3, '0').replace(/0+$/, '');
  return out;
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${roundHalfUp(bytes / 1024)} KB`;
  const mb = bytes / (1024 * 1024);
  if (mb >= 100) return `${roundHalfUp(mb)} MB`;
  const tenths = roundHalfUp(mb * 10);
  return `${Math.floor(tenths / 10)},${tenths % 10} MB`;
}

function divRoundHalfAway(num: bigint, den: bigint): number {
  if (num >= 0n) return Number((2n * num + den) / (2n * den));
  return -Number((-2n * num + den) / (2n * den));
}

export function qtyTimesIDR(q: number, p: number): number {
  return divRoundHalfAway(BigInt(qtyMilli(q)) * BigInt(p), 1000n);
}

export function qtyTimesIDRPer(q: number, p: number, per: number): number {
  return divRoundHalfAway(BigInt(qtyMilli(q)) * BigInt(p), 1000n * BigInt(Math.max(per, 1)));
}
