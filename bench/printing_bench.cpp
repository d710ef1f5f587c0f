// Receipts per second: 10 000 typical stored notas (8 lines, a modifier, a promotion, PPN,
// split payment with change) taken through the sale arithmetic, composed into the receipt
// model and encoded as ESC/POS bytes, on 58 mm and 80 mm paper; and the same with the Base64
// step that carries a job to the printer.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/domain/records.h"
#include "core/domain/sale.h"
#include "core/printing/barcode.h"
#include "core/printing/struk.h"
#include "core/printing/text_layout.h"

namespace {

using namespace dravona;

// Also the number of barcode codes in BM_EncodeBarcodes.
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

// Stored sale rows as the replica holds them, and the names they refer to.
std::vector<Sale> sales() {
  std::vector<Sale> out;
  // Every third sale (n % 3 == 0) names customer c1, and prices shift with n % 100, so the totals
  // vary across the 10 000 notas.
  for (int n = 0; n < RECEIPTS; ++n) {
    Sale s;
    s.id = "s" + std::to_string(n);
    s.nota = "TSM-01-" + std::to_string(100000 + n);
    s.orderDate = s.pickedUpDate = "2026-08-24";
    s.occurredAt = "2026-08-24T08:05:00.000Z";
    s.customerId = n % 3 ? "" : "c1";
    for (int i = 0; i < 8; ++i) {
      SaleLine l;
      l.id = "l" + std::to_string(i);
      l.itemId = "it" + std::to_string(i);
      l.unitId = i % 2 ? "pcs" : "";
      // Quantities cycle through 1, 1.5 and 2 units.
      l.qty = Qty::fromMilli(1000 + 500 * (i % 3));
      l.price = 5000 + 250 * i + n % 100;
      if (i == 0) l.modifiers = {{"m", "keju", 2000}};
      s.items.push_back(std::move(l));
    }
    s.discount = 1000;
    s.ppnRate = 11;
    s.ppnMode = "EKSKLUSIF";
    // The total is worked out before payments exist, so the cash payment is whatever the 20 000
    // transfer leaves of it.
    const int64_t total = saleTotal(s);
    s.payments = {
        {"p1", "PAYMENT", 20000, "TRANSFER", "acc-bca", s.orderDate, "", "", s.occurredAt, ""},
        {"p2", "PAYMENT", total - 20000, "CASH", "", s.orderDate, "", "", s.occurredAt, ""}};
    out.push_back(std::move(s));
  }
  return out;
}

// `n` only decides whether a customer name is filled; names(0) has one and names(1) is walk-in.
StrukNames names(int n) {
  StrukNames nm;
  nm.cashierName = "Dewi";
  nm.customerName = n % 3 ? "" : "Ibu Rina Wulandari";
  for (int i = 0; i < 8; ++i) {
    nm.items["it" + std::to_string(i)] =
        "Barang nomor " + std::to_string(i) + " ukuran sedang \u2026";
  }
  nm.units["pcs"] = "pcs";
  nm.options["keju"] = "Ekstra keju";
  nm.promos = {{"p", "Promo Gajian", 1000}};
  return nm;
}

void composeAndEncode(benchmark::State& state, const char* paper, bool base64) {
  const auto all = sales();
  // Both name sets are built once and chosen per sale by customerId, keeping the name setup out of
  // the timed loop.
  const StrukNames withCustomer = names(0), walkIn = names(1);
  const StrukShop sh = shop();
  const FakeClock clock(0, 7 * 60);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Sale& s : all) {
      const StrukSale figures = strukSaleOf(s, s.customerId.empty() ? walkIn : withCustomer);
      std::vector<uint8_t> job = strukBytes(figures, paper, sh, 3000, std::nullopt, clock);
      // Bytes add up over every iteration, then are divided by iterations × RECEIPTS at the end.
      bytes += job.size();
      if (base64) {
        std::string text = bytesToBase64(job);
        benchmark::DoNotOptimize(text.data());
      }
      benchmark::DoNotOptimize(job.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * RECEIPTS);
  // kIsRate divides the receipt count by the elapsed time, giving receipts per second.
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
    // "899" plus nine digits makes twelve; odd codes get the EAN-13 check digit appended, and even
    // ones are "SKU-" text.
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
