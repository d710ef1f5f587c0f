// Bridge commands of the printing core: a struk or test page as ESC/POS bytes (Base64, ready
// for the printer plugin) and as the preview drawn from the same lines; barcodes as modules.
//
//   struk_bytes { sale, names, paper, shop, change?, columns? } -> { data, paper, columns }
//     sale: the stored sale row; names: { cashierName, customerName, items, units, options,
//     promos } (ids to names); shop: the print header; change: the cash handed back.
//   struk_preview { as struk_bytes } -> { paper, columns, widthMm, logoSrc, lines, text }
//   test_page_bytes { paper, tokoName, columns? } -> { data, paper, columns }
//   barcode_encode { text } -> { symbology, modules, text, runs } or null
//   barcode_generate_internal { codesInUse? } -> { code }
#include <cmath>
#include <stdexcept>

#include "core/app/app.h"
#include "core/domain/errors.h"
#include "core/domain/records.h"
#include "core/printing/barcode.h"
#include "core/printing/struk.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {

std::string paperArg(const json& a) {
  auto it = a.find("paper");
  if (it == a.end() || it->is_null()) return "80mm";
  if (!it->is_string()) throw UserError("Ukuran kertas struk tidak sah.");
  return it->get<std::string>();
}

std::optional<int> columnsArg(const json& a) {
  auto it = a.find("columns");
  if (it == a.end() || !it->is_number()) return std::nullopt;
  const double c = it->get<double>();
  if (!(c >= 1 && c <= 255)) return std::nullopt;
  return static_cast<int>(std::lround(c));
}

int64_t changeArg(const json& a) {
  auto it = a.find("change");
  if (it == a.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float() && std::isfinite(it->get<double>())) {
    return roundHalfUp(it->get<double>());
  }
  throw UserError("Nilai kembalian tidak sah.");
}

Struk strukOf(const json& a, const Clock& clock) {
  auto sale = a.find("sale");
  if (sale == a.end() || !sale->is_object()) throw UserError("Data nota untuk struk tidak ada.");
  auto names = a.find("names");
  auto shop = a.find("shop");
  return composeStruk(
      strukSaleOf(saleFromJson(*sale), strukNamesFromJson(names == a.end() ? json() : *names)),
      paperArg(a), strukShopFromJson(shop == a.end() ? json() : *shop), changeArg(a), columnsArg(a),
      clock);
}

json bytesAnswer(const Struk& s) {
  return json{{"data", bytesToBase64(encodeStruk(s))}, {"paper", s.paper}, {"columns", s.columns}};
}

json previewAnswer(const Struk& s) {
  json lines = json::array();
  for (const PrintLine& l : s.lines) {
    lines.push_back(
        {{"text", l.text}, {"align", alignName(l.align)}, {"bold", l.bold}, {"tall", l.tall}});
  }
  return json{{"paper", s.paper},
              {"columns", s.columns},
              {"widthMm", previewWidthMm(s.paper)},
              {"logoSrc", s.logoSrc.empty() ? json() : json(s.logoSrc)},
              {"lines", std::move(lines)},
              {"text", previewText(s)}};
}

}  // namespace

void registerPrintingCommands(AppContext& ctx) {
  Bridge& b = ctx.bridge;
  b.addSync("struk_bytes", [&ctx](const json& a) { return bytesAnswer(strukOf(a, ctx.clock)); });
  b.addSync("struk_preview",
            [&ctx](const json& a) { return previewAnswer(strukOf(a, ctx.clock)); });
  b.addSync("test_page_bytes", [](const json& a) {
    auto name = a.find("tokoName");
    std::string toko = name != a.end() && name->is_string() ? name->get<std::string>() : "";
    return bytesAnswer(composeTestPage(paperArg(a), toko, columnsArg(a)));
  });
  b.addSync("barcode_encode", [](const json& a) {
    auto t = a.find("text");
    if (t == a.end() || !t->is_string()) throw UserError("Isi kode barcode terlebih dahulu.");
    auto enc = encodeBarcode(t->get<std::string>());
    if (!enc) return json();
    json runs = json::array();
    for (auto [start, length] : runsOf(enc->modules)) runs.push_back({start, length});
    return json{{"symbology", enc->symbology},
                {"modules", enc->modules},
                {"text", enc->text},
                {"runs", std::move(runs)}};
  });
  b.addSync("barcode_generate_internal", [](const json& a) {
    std::set<std::string> inUse;
    if (auto it = a.find("codesInUse"); it != a.end() && it->is_array()) {
      for (const json& c : *it) {
        if (c.is_string()) inUse.insert(c.get<std::string>());
      }
    }
    try {
      return json{{"code", generateInternalBarcode(inUse)}};
    } catch (const std::runtime_error& e) {
      throw UserError(e.what());
    }
  });
}

}  // namespace dravona
