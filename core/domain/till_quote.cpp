// The till's figures, its view and the sale draft of a cart.
#include "core/domain/till_quote.h"

#include <algorithm>
#include <cmath>

#include "core/domain/dates.h"
#include "core/domain/entry.h"
#include "core/domain/format.h"
#include "core/domain/text.h"

namespace dravona {

using nlohmann::json;

namespace {

constexpr const char* DASH = "\xE2\x80\x94";   // —
constexpr const char* MINUS = "\xE2\x88\x92";  // −
constexpr const char* DOT = "\xC2\xB7";        // ·

// The order of the method buttons in paymentView; cart.method is compared against these strings,
// and "CASH" is the only one given the cash-note pad and no default amount.
const char* const METHODS[] = {"CASH", "TRANSFER", "QRIS", "EDC", "LAINNYA"};

// Asks `can` with only the key set; every other field of the request keeps its default.
bool canKey(const PermissionSubject& who, const char* key) { return can(who, {.key = key}); }

// Returns nullopt when readMoneyEntry yields no value, such as for text that cannot be read as
// money; otherwise the integer amount as a double.
std::optional<double> typedMoney(const std::string& text) {
  EntryReading r = readMoneyEntry(text);
  if (!r.value) return std::nullopt;
  return static_cast<double>(*r.value);
}

// The percent is read with the quantity reader, so the integer it yields is divided by QTY_SCALE.
// A reading of 12.5 × QTY_SCALE gives 12.5.
std::optional<double> typedPercent(const std::string& text) {
  EntryReading r = readQtyEntry(text);
  if (!r.value) return std::nullopt;
  return static_cast<double>(*r.value) / QTY_SCALE;
}

// A linear search that returns "" when no account has the id; paymentView treats "" as no name and
// adds no suffix.
std::string accountName(const TillEnv& env, const std::string& id) {
  for (const auto& a : env.accounts) {
    if (a.id == id) return a.name;
  }
  return "";
}

// Goes through Qty so a percent is printed by the same rules as quantities.
std::string percentText(double p) {
  Qty q = Qty::fromDouble(p);
  return formatQty(q);
}

}  // namespace

// A cashier with this key may discount freely; tillFigures checks it before the password right.
bool holdsDiscountRight(const PermissionSubject& who) {
  return canKey(who, "sale:list:create:discount");
}

// Consulted only when the full discount right is absent; see tillFigures.
bool holdsDiscountPasswordRight(const PermissionSubject& who) {
  return canKey(who, "sale:list:create:discount-password");
}

// Each cart line feeds two inputs built side by side: the totals input (qty, price, surcharges)
// and a promotion cart line. Promotions are evaluated before the totals because their sum becomes
// the totals' promo discount. A line whose item is not in the catalogue is still counted, with an
// empty name, brand and category.
TillFigures tillFigures(const TillCatalog& cat, const TillCart& cart, const TillEnv& env) {
  TillFigures f;
  TillInput in;
  for (const auto& l : cart.lines) {
    // `item` is null for a line not in the catalogue, and surchargesOf and cartLineUnitPrice
    // receive that null as it is.
    const TillItem* item = cat.find(l.itemId);
    in.lines.push_back({l.qty, l.price, surchargesOf(l, item)});
    PromoCartLine p;
    p.itemId = l.itemId;
    p.harga = cartLineUnitPrice(l, item);
    p.qty = l.qty;
    if (item) {
      p.nama = item->item.name;
      p.brandId = item->item.brandId;
      p.categoryId = item->categoryId;
    }
    f.promoCart.push_back(std::move(p));
  }
  // Any picked customer, new or existing, counts as having a customer. Only a found existing
  // customer supplies a category; a NEW customer, or one missing from the replica, gives an empty
  // category.
  PromoContext ctx{env.nowIso, cart.customer.mode != CustomerMode::NONE,
                   env.customer ? env.customer->categoryId : std::string()};
  f.promos =
      evaluateWithKategori(env.promos, f.promoCart, cart.promoIds, cart.declinedPromoIds, ctx);
  in.promoDiscount = promoTotal(f.promos.applied);
  in.manualPercent = cart.discountPercent;
  // The same text is read as a percent or as money depending on the mode; unreadable text gives
  // nullopt.
  in.manualValue =
      cart.discountPercent ? typedPercent(cart.discountText) : typedMoney(cart.discountText);
  // With the full right, passwordRole stays false. A cashier with only the password right may
  // discount only when the shop has set a password. With the password right alone and no password
  // set, passwordRole is true and mayDiscount false, which makes discountView show its note.
  const bool full = holdsDiscountRight(env.who);
  f.passwordRole = !full && holdsDiscountPasswordRight(env.who);
  f.mayDiscount = full || (f.passwordRole && env.discountPasswordSet);
  in.mayDiscount = f.mayDiscount;
  PpnTerms terms = ppnTermsOf(env.kasir);
  // A zero rate turns PPN off altogether rather than applying 0%.
  in.ppnEnabled = terms.rate > 0;
  in.ppnRate = terms.rate;
  in.ppnMode = terms.mode;
  in.rounding = roundingModeOf(env.kasir.rounding);
  f.totals = tillTotals(in);

  // splitsSum feeds tillPayment and paymentView's paid-in-full check.
  for (const auto& s : cart.splits) f.splitsSum += s.amount;
  std::optional<double> entered;
  // cashCounted becomes true only when the typed text reads as money; blank or unreadable text
  // leaves it false and `entered` empty.
  if (cart.entered) {
    entered = typedMoney(*cart.entered);
    f.cashCounted = entered.has_value();
  }
  f.pay = tillPayment({f.totals.total, f.splitsSum, cart.method, entered});
  // The shop's percent is applied to the final total, after promotions, discount, rounding and
  // PPN.
  f.minDp = minDpAmount(f.totals.total, static_cast<double>(env.kasir.minDpPercent));
  return f;
}

// The checks run in a fixed order and the first match wins; forButton picks the short button title
// over the full toast sentence. An underpaid order is a down payment, so underpayment refuses only
// a non-order cart with a positive total.
std::optional<std::string> saveRefusal(const TillCart& cart, const TillFigures& f, bool forButton) {
  if (f.pay.underpaid && !cart.order && f.totals.total > 0) {
    // Cash with nothing counted and no splits asks for counting first; any other underpayment
    // suggests turning the cart into an order.
    if (cart.method == "CASH" && !f.cashCounted && cart.splits.empty()) {
      return forButton ? "Hitung uang yang diterima dulu" : "Hitung uang yang diterima dulu.";
    }
    return forButton ? "Nyalakan Ambil nanti untuk mencatat DP"
                     : "Barang yang dibawa dibayar penuh \xE2\x80\x94 nyalakan Ambil nanti untuk "
                       "mencatat DP.";
  }
  // The same condition makes orderView show its customer text.
  if (cart.order && cart.customer.mode == CustomerMode::NONE) {
    return forButton ? "Pesanan butuh nama pelanggan"
                     : "Pesanan butuh nama pelanggan agar bisa diambil.";
  }
  // The same message serves both the button and the toast.
  if (f.pay.splitsExceedTotal) return std::string(SPLITS_EXCEED_MESSAGE);
  return std::nullopt;
}

// ---- the view -------------------------------------------------------------------------------

namespace {

// Builds one JSON object per cart line. A missing item or unit leaves its name fields empty rather
// than dropping the line.
json linesView(const TillCatalog& cat, const TillCart& cart, const TillEnv& env) {
  json out = json::array();
  // Read once for all lines, since every line shares the same right.
  const bool canPrice = canKey(env.who, "sale:line:update:price");
  for (const auto& l : cart.lines) {
    const TillItem* item = cat.find(l.itemId);
    const ItemUnit* unit = item ? item->unit(l.unitId) : nullptr;
    json units = json::array();
    // The unit list is sent only when there is a choice; a single-unit item gets an empty list.
    if (item && item->units.size() > 1) {
      for (const auto& u : item->units) units.push_back({{"id", u.id}, {"name", u.name}});
    }
    json v = {{"key", l.key},
              {"name", item ? item->item.name : std::string()},
              {"unitName", unit ? unit->name : std::string()},
              {"units", units},
              {"qtyText", formatQty(l.qty)},
              {"priceText", formatIDR(l.price)},
              {"totalText", formatIDR(cartLineTotal(l, item))},
              {"canEditPrice", canPrice},
              {"hasOptions", item && !item->groups.empty()}};
    // The struck-through price is the unit's sell price, shown only when the price was overridden
    // and the unit is known.
    if (l.priceOverridden && unit) v["struckPriceText"] = formatIDR(unit->sellPrice);
    // Option ids unknown to the item are skipped. The separator is added only before a name that
    // follows another, so skipped ids leave no doubled separators. Options A (delta 0) and B
    // (delta 2000) give "A · B +" followed by 2000 in rupiah form.
    if (!l.optionIds.empty() && item) {
      std::string text;
      for (const auto& id : l.optionIds) {
        const ModifierOption* o = item->option(id, nullptr);
        if (!o) continue;
        if (!text.empty()) text += std::string(" ") + DOT + " ";
        text += o->name;
        if (o->priceDelta > 0) text += " +" + formatIDR(o->priceDelta);
      }
      v["optionsText"] = text;
    }
    Qty base = cartLineBaseQty(l, item);
    // Shown only when the unit converts, meaning the base quantity differs from the typed one.
    if (base != l.qty)
      v["baseQtyText"] = std::string(DOT) + " " + formatQty(base) + " satuan dasar";
    if (std::string w = stockWarning(cart, cat, l); !w.empty()) v["warning"] = w;
    out.push_back(std::move(v));
  }
  return out;
}

// The rows come in a fixed order with Total always last. Subtotal appears only when something
// changed the total. Promo and rounding appear, as negatives, only when positive. PPN gets a row
// only in the exclusive mode with a positive shown amount.
json totalsView(const TillFigures& f) {
  const TillTotals& t = f.totals;
  json rows = json::array();
  if (t.total != t.subtotal) {
    rows.push_back({{"label", "Subtotal"}, {"value", formatIDR(t.subtotal)}, {"kind", "subtotal"}});
  }
  if (t.promo > 0) {
    rows.push_back({{"label", "Promo"}, {"value", MINUS + formatIDR(t.promo)}, {"kind", "promo"}});
  }
  if (t.rounding > 0) {
    rows.push_back(
        {{"label", "Pembulatan"}, {"value", MINUS + formatIDR(t.rounding)}, {"kind", "rounding"}});
  }
  if (t.terms.mode == PpnMode::EKSKLUSIF && t.ppnShown > 0) {
    rows.push_back({{"label", "PPN " + std::to_string(t.terms.rate) + "%"},
                    {"value", "+" + formatIDR(t.ppnShown)},
                    {"kind", "ppn"}});
  }
  rows.push_back({{"label", "Total"}, {"value", formatIDR(t.total)}, {"kind", "total"}});
  return rows;
}

// Applied and available promotions both carry a negative amount text. An available promotion
// blocked for want of a customer gets a blocked text and is not counted as usable.
json promosView(const TillFigures& f, const TillEnv& env) {
  json applied = json::array(), available = json::array();
  for (const auto& a : f.promos.applied) {
    json j = toJson(a);
    j["amountText"] = MINUS + formatIDR(a.amount);
    applied.push_back(std::move(j));
  }
  int64_t usable = 0;
  for (const auto& a : f.promos.available) {
    json j = toJson(a);
    j["amountText"] = MINUS + formatIDR(a.amount);
    if (a.blockedByPelanggan) {
      j["blockedText"] = "Pilih pelanggan dulu";
    } else {
      ++usable;
    }
    available.push_back(std::move(j));
  }
  std::string summary;
  // Two available promotions with one blocked give "1 promo bisa dipakai". Applied promotions with
  // nothing usable left fall to the last case.
  if (applied.empty() && available.empty()) {
    summary = "Belum ada promo yang cocok dengan keranjang ini.";
  } else if (usable > 0) {
    summary = std::to_string(usable) + " promo bisa dipakai";
  } else {
    summary = "Belum ada yang bisa dipakai";
  }
  json out = {{"applied", applied}, {"available", available}, {"summary", summary}};
  // The link to manage promotions is offered only to cashiers who may read the promotion list.
  if (canKey(env.who, "promo:list:read")) {
    out["manageLink"] = {{"label", "Kelola promo"}, {"to", "/promo"}};
  }
  return out;
}

// The missing-password note takes precedence. The online/offline note appears only for a
// password-role cashier whose discount actually takes an amount.
json discountView(const TillCart& cart, const TillEnv& env, const TillFigures& f) {
  json d = {{"allowed", f.mayDiscount},
            {"mode", cart.discountPercent ? "PERSEN" : "RP"},
            {"text", cart.discountText}};
  if (f.passwordRole && !env.discountPasswordSet) {
    d["note"] = "Diskon belum bisa diberikan: pemilik toko belum mengatur kata sandi diskon.";
  } else if (f.passwordRole && f.totals.manual > 0) {
    d["note"] = env.online ? "Kata sandi diminta saat disimpan."
                           : "Perlu koneksi internet untuk diskon dengan kata sandi.";
  }
  if (f.totals.manual > 0) d["amountText"] = MINUS + formatIDR(f.totals.manual);
  // The percent is capped at 100 for display only. A typed 150 shows "100% = " and the minus
  // amount; unreadable text shows nothing.
  if (cart.discountPercent && f.totals.manual > 0) {
    if (auto p = typedPercent(cart.discountText)) {
      d["shownText"] =
          percentText(std::min(*p, 100.0)) + "% = " + MINUS + formatIDR(f.totals.manual);
    }
  }
  return d;
}

json paymentView(const TillCart& cart, const TillEnv& env, const TillFigures& f) {
  const TillPayment& p = f.pay;
  const int64_t total = f.totals.total;
  const bool cash = cart.method == "CASH";
  json methods = json::array();
  for (const char* m : METHODS) {
    methods.push_back(
        {{"value", m}, {"label", paymentMethodLabel(m)}, {"chosen", cart.method == m}});
  }
  json accounts = json::array();
  // Only the accounts that accountsFor gives for the chosen method, each flagged when it is the
  // cart's account.
  for (const auto& a : accountsFor(env.accounts, cart.method)) {
    accounts.push_back({{"id", a.id}, {"name", a.name}, {"chosen", a.id == cart.accountId}});
  }
  // Typed text is echoed as typed. A non-cash method defaults to the remaining amount. Cash with
  // nothing typed stays empty so the cashier must count.
  std::string amountText;
  if (cart.entered) {
    amountText = *cart.entered;
  } else if (!cash) {
    amountText = groupThousands(p.remaining);
  }
  // The pad runs exact money first, then each CASH_NOTES value, then reset; it is sent only for
  // cash.
  json notes = json::array({{{"label", "Uang pas"}, {"value", "PAS"}}});
  for (int64_t n : CASH_NOTES) notes.push_back({{"label", groupThousands(n)}, {"value", n}});
  notes.push_back({{"label", "Ulang"}, {"value", "ULANG"}});

  json out = {{"methods", methods},       {"accountsLabel", "Rekening"},
              {"accounts", accounts},     {"amountLabel", cash ? "Uang diterima" : "Dibayar"},
              {"amountText", amountText}, {"notes", cash ? notes : json::array()},
              {"canSplit", p.canSplit},   {"splitLabel", "Bagi ke metode lain"},
              {"paidInFull", false}};
  // Change is shown only when the total is positive and fully paid; a zero change gets the
  // exact-money label.
  if (total > 0 && !p.underpaid) {
    out["changeLabel"] = p.change > 0 ? "Kembalian" : "Uang pas";
    out["changeText"] = formatIDR(p.change);
  }
  json hints = json::array();
  // Only one hint is given per underpayment, in the same precedence as saveRefusal: uncounted
  // cash, then order, then split, then a suggestion to make it an order. A total of 50000 with
  // 20000 paid gives a rest of 30000.
  if (total > 0 && p.underpaid) {
    const int64_t rest = total - p.totalPaid;
    if (cash && !f.cashCounted && !cart.order && cart.splits.empty()) {
      hints.push_back("Hitung uang yang diterima \xE2\x80\x94 tap pecahannya, atau Uang pas.");
    } else if (cart.order) {
      hints.push_back("DP \xE2\x80\x94 sisa " + formatIDR(rest) + " dilunasi saat diambil.");
    } else if (p.canSplit) {
      hints.push_back("Kurang " + formatIDR(rest) +
                      ". Sisanya dibayar dengan metode lain? Tekan Bagi ke metode lain.");
    } else {
      hints.push_back("Kurang " + formatIDR(rest) +
                      ". Barang yang dibawa dibayar penuh \xE2\x80\x94 nyalakan Ambil nanti "
                      "untuk mencatat DP.");
    }
  }
  // Added independently of the underpayment hints, so both can appear together.
  if (p.splitsExceedTotal) hints.push_back(SPLITS_EXCEED_MESSAGE);
  out["hints"] = hints;
  json splits = json::array();
  // Each split carries its position as index, labelled with its method plus the account name when
  // one is found.
  for (size_t i = 0; i < cart.splits.size(); ++i) {
    const TillSplit& s = cart.splits[i];
    std::string label = paymentMethodLabel(s.method);
    if (std::string name = accountName(env, s.accountId); !name.empty()) {
      label += std::string(" ") + DOT + " " + name;
    }
    splits.push_back({{"index", i}, {"label", label}, {"amountText", formatIDR(s.amount)}});
  }
  out["splits"] = splits;
  if (!cart.splits.empty()) {
    out["splitsTitle"] = "Pembayaran terbagi";
    out["sisaLabel"] = "Sisa";
    out["sisaText"] = formatIDR(p.remaining);
    // Paid in full looks at the splits alone, not at the main entry, and needs a positive total.
    if (f.splitsSum >= total && total > 0) {
      out["paidInFull"] = true;
      out["paidInFullText"] = "Terbayar penuh";
    }
  }
  return out;
}

json orderView(const TillCart& cart, const TillFigures& f, const TillEnv& env) {
  json o = {{"on", cart.order},
            {"label", "Ambil nanti"},
            {"hint", std::string("Barang belum dibawa ") + DASH + " jadi pesanan"},
            {"promiseLabel", "Tanggal janji ambil"},
            {"promiseDate", cart.promiseDate},
            {"promiseHint", "Bisa diubah lagi dari detail nota."}};
  if (cart.order && cart.customer.mode == CustomerMode::NONE) {
    o["customerText"] = std::string("Pesanan butuh nama pelanggan agar bisa diambil ") + DASH +
                        " pilih atau tambah di kartu Pelanggan.";
  }
  // Shown while an order's paid amount is below a positive shop minimum; for example, a minimum of
  // 30000 with 20000 paid shows it.
  if (cart.order && f.minDp > 0 && f.pay.totalPaid < f.minDp) {
    o["minDpText"] = "DP minimum toko " + formatIDR(f.minDp) + " (" +
                     std::to_string(env.kasir.minDpPercent) + "%).";
  }
  return o;
}

json customerView(const TillCart& cart, const TillEnv& env) {
  // The box label says a customer is required when the cart is an order.
  json c = {{"boxLabel", cart.order ? std::string("Pelanggan ") + DASH + " wajib untuk pesanan"
                                    : std::string("Pelanggan")}};
  std::string name, phone;
  // An existing customer's details come from env.customer and are empty when it was not found; a
  // new customer's come from the typed fields, trimmed of blanks.
  if (cart.customer.mode == CustomerMode::EXISTING) {
    name = env.customer ? env.customer->name : std::string();
    phone = env.customer ? env.customer->phone : std::string();
  } else if (cart.customer.mode == CustomerMode::NEW) {
    name = std::string(trimBlanks(cart.customer.name));
    phone = std::string(trimBlanks(cart.customer.phone));
  }
  if (cart.customer.mode != CustomerMode::NONE) {
    // The chip appears for any picked customer; "?" stands in as the initial for an empty name,
    // and "Tanpa nomor" for an empty phone.
    c["chip"] = {{"initial", name.empty() ? std::string("?") : name.substr(0, 1)},
                 {"name", name},
                 {"isNew", cart.customer.mode == CustomerMode::NEW},
                 {"newText", "baru"},
                 {"phoneText", phone.empty() ? std::string("Tanpa nomor") : phone},
                 {"changeLabel", "Ganti"}};
  }
  return c;
}

}  // namespace

// The backdate applies only when it is set, the cashier is inside the sales window with the
// backdate right, and it is strictly before today. The dates are fixed-width year-month-day text,
// so string comparison orders them. A future date or today falls back to today.
std::string notaDateOf(const TillCart& cart, const TillEnv& env) {
  const bool permitted = env.salesWindow && canKey(env.who, "sale:list:create:backdate");
  if (!cart.backdate.empty() && permitted && cart.backdate < env.today) return cart.backdate;
  return env.today;
}

// `f` must come from tillFigures on the same catalogue, cart and env, or the figures and texts
// will disagree. Each section is built independently.
json tillQuoteView(const TillCatalog& cat, const TillCart& cart, const TillEnv& env,
                   const TillFigures& f) {
  json view;
  view["lines"] = linesView(cat, cart, env);
  view["unitCount"] = formatQty(cartUnitCount(cart));
  view["totals"] = totalsView(f);
  view["promos"] = promosView(f, env);
  view["discount"] = discountView(cart, env, f);
  view["payment"] = paymentView(cart, env, f);
  view["order"] = orderView(cart, f, env);
  // The same permission test as notaDateOf. A backdate not earlier than today yields today's date
  // and the "today" hint.
  const bool backdateAllowed = env.salesWindow && canKey(env.who, "sale:list:create:backdate");
  json backdate = {{"allowed", backdateAllowed}};
  if (backdateAllowed) {
    backdate["label"] = "Tanggal nota";
    backdate["date"] = notaDateOf(cart, env);
    backdate["hint"] = notaDateOf(cart, env) == env.today
                           ? "Hari ini. Ubah hanya untuk nota yang terlewat dicatat."
                           : "Nota, pembayaran dan stok tercatat pada tanggal ini.";
  }
  view["backdate"] = backdate;
  // An empty cart gets its own title without consulting saveRefusal. Otherwise the first refusal
  // disables the button and becomes its short title.
  json save = {{"label", cart.order ? "Simpan Pesanan" : "Simpan Transaksi"},
               {"totalText", formatIDR(f.totals.total)},
               {"enabled", !cart.lines.empty()}};
  if (cart.lines.empty()) {
    save["title"] = "Keranjang masih kosong.";
  } else if (auto why = saveRefusal(cart, f, true)) {
    save["enabled"] = false;
    save["title"] = *why;
  }
  view["save"] = save;
  view["customer"] = customerView(cart, env);
  // The agent list is sent only when the env has agents; the chosen flag matches by customer id.
  if (!env.agents.empty()) {
    json agents = json::array();
    for (const auto& a : env.agents) {
      agents.push_back({{"customerId", a.customerId},
                        {"name", a.name},
                        {"code", a.code},
                        {"tierText", a.tierText},
                        {"chosen", a.customerId == cart.agentCustomerId}});
    }
    view["agents"] = {{"label", "Referral"}, {"list", agents}};
  }
  // A cart opened from a saved bill holds that bill as a JSON object; its label is read with "" as
  // the default.
  view["billButton"] = cart.fromBill.is_object() ? "Perbarui Bill" : "Simpan Bill";
  if (cart.fromBill.is_object()) {
    view["fromBillText"] = "Bill " + cart.fromBill.value("label", std::string()) + " " + DASH +
                           " simpan lagi untuk memperbarui, atau simpan transaksi untuk "
                           "menutupnya.";
  }
  if (cart.lines.empty()) {
    view["emptyText"] = {{"title", "Keranjang kosong."},
                         {"text", "Ketuk barang di sebelah kiri untuk menambah."}};
  }
  // An empty cart always shows the cart panel, whatever panel was last chosen.
  view["panel"] = cart.lines.empty() ? "KERANJANG" : cart.panel;
  return view;
}

// ---- the sale draft ----------------------------------------------------------------------------

namespace {

// Parses year-month-day text into a day count. Any text that does not give three numbers yields 0.
int64_t dayNumber(const std::string& day) {
  unsigned y = 0, m = 0, d = 0;
  if (std::sscanf(day.c_str(), "%4u-%2u-%2u", &y, &m, &d) != 3) return 0;
  return daysFromCivil(y, m, d);
}

// Empty strings become JSON null in the draft.
json orNull(const std::string& s) { return s.empty() ? json() : json(s); }

}  // namespace

json saleDraftOf(const TillCatalog& cat, const TillCart& cart, const TillEnv& env,
                 const TillFigures& f, const SaleIdentity& id) {
  // Computed once so every payment and date in the draft agree.
  const std::string notaDate = notaDateOf(cart, env);
  const bool backdated = notaDate != env.today;
  // An underpaid order is a down payment, and every payment then carries the "DP" note.
  const bool dp = cart.order && f.pay.underpaid;
  json items = json::array();
  for (const auto& l : cart.lines) {
    const TillItem* item = cat.find(l.itemId);
    json modifiers = json::array();
    // Every option id is kept, even when unknown to the catalogue, with a price delta of 0 in that
    // case.
    for (const auto& optionId : l.optionIds) {
      const ModifierOption* o = item ? item->option(optionId, nullptr) : nullptr;
      modifiers.push_back({{"optionId", optionId}, {"priceDelta", o ? o->priceDelta : 0}});
    }
    json line = {{"itemId", l.itemId},
                 {"unitId", l.unitId},
                 {"qty", qtyJson(l.qty)},
                 {"price", l.price},
                 {"priceOverride", l.priceOverridden},
                 {"memo", l.memo ? json(*l.memo) : json()}};
    if (!modifiers.empty()) line["modifiers"] = modifiers;
    items.push_back(std::move(line));
  }
  json payments = json::array();
  // Each payment is dated on the nota day and attributed to the cashier; an empty account id
  // becomes null.
  auto pay = [&](const std::string& method, const std::string& accountId, int64_t amount) {
    payments.push_back({{"kind", "PAYMENT"},
                        {"method", method},
                        {"accountId", orNull(accountId)},
                        {"amount", amount},
                        {"payDate", notaDate},
                        {"userId", orNull(id.cashierId)},
                        {"note", dp ? json("DP") : json()}});
  };
  // Splits come first, then the main method's applied amount only when positive. Cash never
  // records an account.
  for (const auto& s : cart.splits) pay(s.method, s.accountId, s.amount);
  if (f.pay.applied > 0)
    pay(cart.method, cart.method == "CASH" ? "" : cart.accountId, f.pay.applied);
  json promos = json::array();
  // Only promotions that took a positive amount are recorded.
  for (const auto& a : f.promos.applied) {
    if (a.amount > 0) promos.push_back({{"promoId", a.promoId}, {"amount", a.amount}});
  }
  // The agent is kept only when it is still in the env's list; otherwise agentCustomerId is null.
  const bool agentListed =
      std::any_of(env.agents.begin(), env.agents.end(),
                  [&](const TillAgent& a) { return a.customerId == cart.agentCustomerId; });
  json draft = {
      {"customerId", orNull(id.customerId)},
      {"cashierId", orNull(id.cashierId)},
      {"agentCustomerId", agentListed ? orNull(cart.agentCustomerId) : json()},
      {"items", items},
      {"payments", payments},
      {"discount", f.totals.discount},
      {"ppn", {{"rate", f.totals.terms.rate}, {"mode", ppnModeName(f.totals.terms.mode)}}},
      {"promos", promos},
      {"orderDate", notaDate},
      {"promiseDate", cart.order ? json(cart.promiseDate) : json()},
      {"pickedUpDate", cart.order ? json() : json(notaDate)}};
  // With no id given, "id" is left out.
  if (!id.saleId.empty()) draft["id"] = id.saleId;
  if (backdated) {
    draft["backdated"] = true;
    // Whole days between the nota and today shift the current instant back, keeping the time of
    // day. Three days back gives nowMs − 3 × 86,400,000.
    int64_t days = dayNumber(env.today) - dayNumber(notaDate);
    draft["occurredAt"] = isoOf(id.nowMs - days * 86'400'000);
  }
  return draft;
}

}  // namespace dravona
