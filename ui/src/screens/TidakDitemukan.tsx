import { navigate } from '../router';

export function TidakDitemukan() {
  return (
    <div class="card" data-testid="not-found">
      <h1>Halaman tidak ditemukan</h1>
      <p>Alamat {location.pathname} belum tersedia.</p>
      <button onClick={() => navigate('/')}>Kembali ke Beranda</button>
    </div>
  );
}
