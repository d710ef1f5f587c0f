import { describe, expect, it } from 'vitest';
import { lockTexts, noticeTexts } from './session';

describe('grace texts', () => {
  it('lock screen with and without waiting records', () => {
    expect(lockTexts(8, 3)).toEqual([
      'Aplikasi sudah 8 hari tanpa terhubung ke server. Sambungkan ke internet lalu masuk lagi.',
      '3 catatan yang belum tersinkron tetap tersimpan di perangkat ini.',
      'Tidak ada transaksi yang hilang — begitu Anda terhubung dan masuk lagi, semuanya terkirim otomatis.',
    ]);
    expect(lockTexts(7, 0)[1]).toBe('Semua catatan di perangkat ini tetap tersimpan.');
  });
  it('notice counts down to today', () => {
    expect(noticeTexts(5, 2, 0)).toEqual([
      'Masuk ulang diperlukan dalam 2 hari',
      'Perangkat ini sudah 5 hari tidak terhubung ke server. Sambungkan ke internet, lalu masuk lagi.',
    ]);
    expect(noticeTexts(7, 0, 4)).toEqual([
      'Masuk ulang diperlukan hari ini',
      'Perangkat ini sudah 7 hari tidak terhubung ke server. Sambungkan ke internet, lalu masuk lagi.',
      '4 catatan yang belum tersinkron tetap tersimpan dan akan terkirim.',
    ]);
  });
});
