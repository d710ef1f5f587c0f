import { describe, expect, it } from 'vitest';
import { backFor, findRoute } from './routes';

describe('route table', () => {
  it.each([
    ['/pembelian/abc', '/pembelian/:id', { id: 'abc' }],
    ['/stok-opname/x1/tinjau', '/stok-opname/:id/tinjau', { id: 'x1' }],
    ['/barang/0190a8f0-0000-7000-8000-000000000000', '/barang/:id', { id: '0190a8f0-0000-7000-8000-000000000000' }],
    ['/laporan/laba-rugi', '/laporan/laba-rugi', {}],
    ['/laporan/tidak-ada', '*', {}],
    ['/pembelian/abc/lagi', '*', {}],
    ['/pembelian/%E0%A4%A', '/pembelian/:id', { id: '%E0%A4%A' }],
  ])('%s is %s', (path, pattern, params) => {
    const found = findRoute(path);
    expect(found.route.pattern).toBe(pattern);
    expect(found.params).toEqual(params);
  });

  it.each([
    ['/stok-opname/s1/tinjau', '/stok-opname/s1', 'Lembar opname'],
    ['/stok-opname/s1', '/stok-opname', 'Stok Opname'],
    ['/pembelian/p1', '/pembelian', 'Pembelian'],
    ['/pembelian', '/barang', 'Barang'],
    ['/komposisi', '/barang', 'Barang'],
    ['/stok-opname', '/barang', 'Barang'],
    ['/komisi/referral', '/laporan', 'Laporan'],
    ['/komisi', '/laporan', 'Laporan'],
    ['/laporan/kas', '/laporan', 'Laporan'],
  ])('the back link of %s goes to %s (%s)', (path, href, label) => {
    expect(backFor(path)).toEqual({ href, label });
  });

  it.each(['/dashboard', '/laporan', '/barang', '/kasir', '/komisiku'])('%s has no back link', (path) => {
    expect(backFor(path)).toBeNull();
  });
});
