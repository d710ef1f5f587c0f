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
#include <stdexcept>

#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/errors.h"
#include "core/domain/json_fields.h"
#include "core/domain/records.h"
#include "core/printing/barcode.h"
#include "core/printing/struk.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {

std::string paperArg(const json& a) {
  const json* v = fieldOf(a, "paper");
  if (!v) return "80mm";
  if (!v->is_string()) throw UserError("Ukuran kertas struk tidak sah.");
  return v->get<std::string>();
}

// The printer's columns when the caller knows them: a number from 1 to 255; anything else
// leaves the paper's own width.
std::optional<int> columnsArg(const json& a) {
  FieldRead<int64_t> c = readMoney(a, "columns");
  if (!c.value || *c.value < 1 || *c.value > 255) return std::nullopt;
  return static_cast<int>(*c.value);
}

int64_t changeArg(const json& a) {
  FieldRead<int64_t> change = readMoney(a, "change");
  if (!change.ok()) throw UserError("Nilai kembalian tidak sah.");
  return change.value.value_or(0);
}

Struk strukOf(const json& a, const Clock& clock) {
  const json* sale = fieldOf(a, "sale");
  if (!sale || !sale->is_object()) throw UserError("Data nota untuk struk tidak ada.");
  return composeStruk(
      strukSaleOf(saleFromJson(*sale), strukNamesFromJson(memberOrNull(a, "names"))), paperArg(a),
      strukShopFromJson(memberOrNull(a, "shop")), changeArg(a), columnsArg(a), clock);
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

json strukBytes(AppContext& ctx, const json& a) { return bytesAnswer(strukOf(a, ctx.clock)); }

json strukPreview(AppContext& ctx, const json& a) { return previewAnswer(strukOf(a, ctx.clock)); }

json testPageBytes(AppContext&, const json& a) {
  return bytesAnswer(composeTestPage(paperArg(a), textOr(a, "tokoName"), columnsArg(a)));
}

json barcodeEncode(AppContext&, const json& a) {
  FieldRead<std::string> text = readText(a, "text");
  if (!text.value) throw UserError("Isi kode barcode terlebih dahulu.");
  auto enc = encodeBarcode(*text.value);
  if (!enc) return json();
  json runs = json::array();
  for (auto [start, length] : runsOf(enc->modules)) runs.push_back({start, length});
  return json{{"symbology", enc->symbology},
              {"modules", enc->modules},
              {"text", enc->text},
              {"runs", std::move(runs)}};
}

json barcodeGenerateInternal(AppContext&, const json& a) {
  std::set<std::string> inUse;
  if (const json* codes = fieldOf(a, "codesInUse"); codes && codes->is_array()) {
    for (const json& c : *codes) {
      if (c.is_string()) inUse.insert(c.get<std::string>());
    }
  }
  try {
    return json{{"code", generateInternalBarcode(inUse)}};
  } catch (const std::runtime_error& e) {
    throw UserError(e.what());
  }
}

}  // namespace

void registerPrintingCommands(AppContext& ctx) {
  registerCommands(ctx.bridge, ctx,
                   {
                       {"struk_bytes", strukBytes},
                       {"struk_preview", strukPreview},
                       {"test_page_bytes", testPageBytes},
                       {"barcode_encode", barcodeEncode},
                       {"barcode_generate_internal", barcodeGenerateInternal},
                   });
}

}  // namespace dravona
