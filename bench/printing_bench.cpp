// Receipts per second: 10 000 typical notas (8 lines, a modifier, a promotion, PPN, split
// payment with change) composed into the receipt model and encoded as ESC/POS bytes, on
// 58 mm and 80 mm paper; and the same with the Base64 step that carries a job to the printer.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/printing/barcode.h"
#include "core/printing/struk.h"
#include "core/printing/text_layout.h"

namespace {

using namespace dravona;

constexpr int RECEIPTS = 10000;

StrukShop shop() {
  StrukShop s;
  s.name = "Toko Sembako Makmur Jaya";
  s.address = "Jl. Melati No. 12\nKec. Cibeunying, Bandung";
  s.phone = "0812-3456-7890";
  s.header = "Buka 07.00\u201322.00";
  s.footer = "Terima kasih\nBarang yang sudah dibeli tidak dapat ditukar";
  s.accountNames = {{"acc-bca", "BCA"}};
  return s;
}

std::vector<StrukSale> sales() {
  std::vector<StrukSale> out;
  for (int n = 0; n < RECEIPTS; ++n) {
    StrukSale s;
    s.nota = "TSM-01-" + std::to_string(100000 + n);
    s.orderDate = "2026-08-24";
    s.occurredAt = "2026-08-24T08:05:00.000Z";
    s.cashierName = "Dewi";
    s.customerName = n % 3 ? "Umum" : "Ibu Rina Wulandari";
    for (int i = 0; i < 8; ++i) {
      StrukLine l{"l" + std::to_string(i),
                  "Barang nomor " + std::to_string(i) + " ukuran sedang \u2026",
                  Qty::fromMilli(1000 + 500 * (i % 3)),
                  i % 2 ? std::optional<std::string>("pcs") : std::nullopt,
                  5000 + 250 * i + n % 100,
                  0,
                  0,
                  {},
                  ""};
      if (i == 0) l.modifiers = {{"m", "Ekstra keju", 2000}};
      l.lineTotal = qtyTimesIDR(l.qty, l.price + (i == 0 ? 2000 : 0));
      s.subtotal += l.lineTotal;
      s.items.push_back(std::move(l));
    }
    s.discount = 1000;
    s.promos = {{"p", "Promo Gajian", 1000}};
    s.ppnRate = 11;
    s.ppnMode = "EKSKLUSIF";
    const int64_t base = s.subtotal - s.discount;
    s.total = divRoundHalfUp(static_cast<__int128>(base) * 111, 100);
    s.ppn = s.total - base;
    s.dpp = base;
    s.payments = {{"p1", "PAYMENT", "TRANSFER", 20000, "acc-bca", s.occurredAt, "", ""},
                  {"p2", "PAYMENT", "CASH", s.total - 20000, "", s.occurredAt, "", ""}};
    s.netTotal = s.total;
    out.push_back(std::move(s));
  }
  return out;
}

void composeAndEncode(benchmark::State& state, const char* paper, bool base64) {
  const auto all = sales();
  const StrukShop sh = shop();
  const FakeClock clock(0, 7 * 60);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const StrukSale& s : all) {
      std::vector<uint8_t> job = strukBytes(s, paper, sh, 3000, std::nullopt, clock);
      bytes += job.size();
      if (base64) {
        std::string text = bytesToBase64(job);
        benchmark::DoNotOptimize(text.data());
      }
      benchmark::DoNotOptimize(job.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * RECEIPTS);
  state.counters["receipts/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * RECEIPTS), benchmark::Counter::kIsRate);
  state.counters["bytes/receipt"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * RECEIPTS);
}

void BM_Struk58(benchmark::State& state) { composeAndEncode(state, "58mm", false); }
void BM_Struk80(benchmark::State& state) { composeAndEncode(state, "80mm", false); }
void BM_Struk58Base64(benchmark::State& state) { composeAndEncode(state, "58mm", true); }
BENCHMARK(BM_Struk58)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Struk80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Struk58Base64)->Unit(benchmark::kMillisecond);

// Barcode modules for 10 000 item codes (EAN-13 and Code 128 mixed), as the catalogue draws them.
void BM_EncodeBarcodes(benchmark::State& state) {
  std::vector<std::string> codes;
  for (int i = 0; i < RECEIPTS; ++i) {
    std::string twelve = "899" + std::to_string(100000000 + i);
    codes.push_back(i % 2 ? twelve + char('0' + ean13CheckDigit(twelve))
                          : "SKU-" + std::to_string(i));
  }
  for (auto _ : state) {
    for (const auto& c : codes) benchmark::DoNotOptimize(encodeBarcode(c));
  }
  state.SetItemsProcessed(state.iterations() * RECEIPTS);
}
BENCHMARK(BM_EncodeBarcodes)->Unit(benchmark::kMillisecond);

}  // namespace
