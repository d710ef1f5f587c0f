import { describe, expect, it } from 'vitest';
import vectors from '../../../tests/data/value_vectors.json';
import {
  formatBytes,
  formatIDR,
  formatIDRKurung,
  formatQty,
  qtyRound,
  qtyTimesIDR,
  qtyTimesIDRPer,
  roundHalfUp,
} from './format';

// The same table the core's tests read (tests/domain/money_test.cpp).
describe('value rules match the shared table', () => {
  it.each(vectors.formatIDR)('formatIDR(%s) = %s', (n, s) => expect(formatIDR(n as number)).toBe(s));
  it.each(vectors.formatIDRKurung)('formatIDRKurung(%s) = %s', (n, s) =>
    expect(formatIDRKurung(n as number)).toBe(s),
  );
  it.each(vectors.formatQty)('formatQty(%s) = %s', (n, s) => expect(formatQty(n as number)).toBe(s));
  it.each(vectors.formatBytes)('formatBytes(%s) = %s', (n, s) => expect(formatBytes(n as number)).toBe(s));
  it.each(vectors.qtyTimesIDR)('qtyTimesIDR(%s, %s) = %s', (q, p, r) => expect(qtyTimesIDR(q, p)).toBe(r));
  it.each(vectors.qtyTimesIDRPer)('qtyTimesIDRPer(%s, %s, %s) = %s', (q, p, per, r) =>
    expect(qtyTimesIDRPer(q, p, per)).toBe(r),
  );
  it.each(vectors.roundHalfUp)('roundHalfUp(%s) = %s', (x, r) => expect(roundHalfUp(x)).toBe(r));
  it.each(vectors.qtyRound)('qtyRound(%s) = %s', (x, r) => expect(qtyRound(x)).toBe(r));
});
