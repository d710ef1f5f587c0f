// Bridge commands of the till's open bills: carts parked on this device (the local `openBills`
// table, never synced), resumed later or deleted. Amounts and lines are rebuilt against the
// catalogue as it is now.
//
//   open_bill_list   {}            -> {title, bills: [{id, label, line, amountText, deleteTitle,
//                                      deleteText}]}                       newest first
//   open_bill_label  {cart}        -> {title, suggested, placeholder, text}
//   open_bill_save   {cart, label} -> {ok, toast, cart: fresh}        a new bill or the one the
//                                                                      cart came from, updated
//   open_bill_open   {id, cart}    -> {cart, toasts}                   refused while the cart has
//                                                                      lines
//   open_bill_delete {id}          -> {toast}
#include "core/app/app.h"
#include "core/app/till_env.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/dates.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/ids.h"
#include "core/domain/json_fields.h"
#include "core/domain/till_bill.h"
#include "core/prefs/meta_store.h"
#include "core/replica/schema.h"

namespace dravona {

namespace {

// The label is wrapped in double quotes as it stands, with nothing escaped.
std::string quoted(const std::string& label) { return "\"" + label + "\""; }

json toast(const char* kind, const std::string& title) {
  return {{"kind", kind}, {"title", title}};
}

// An empty id returns "" without a lookup. A missing user, or one without a name, also gives "".
std::string userName(ReplicaDB& db, const std::string& id) {
  if (id.empty()) return "";
  auto u = db.get("users", id);
  return u ? textOr(*u, "name") : std::string();
}

// The catalogue is loaded once and each bill's amount is priced against it as it is now. The range
// over updatedAt with open bounds and the last argument true yields the newest first.
json openBillList(AppServices& s, const json&) {
  auto db = s.requireOpenReplica();
  TillCatalog cat = loadTillCatalog(*db);
  json bills = json::array();
  for (const auto& b : db->range(OPEN_BILLS_TABLE, {"updatedAt"}, json(), json(), true)) {
    const std::string label = textOr(b, "label");
    Qty units;
    // The item count is the sum of the saved lines' quantities, not the number of lines.
    for (const auto& l : savedLinesOf(b)) units += l.qty;
    std::string line = formatQty(units) + " item \xC2\xB7 " +
                       localDateTimeText(textOr(b, "updatedAt"), s.ctx.clock);
    // The cashier's name is appended only when the user record yields one.
    if (std::string who = userName(*db, textOr(b, "cashierId")); !who.empty()) {
      line += " \xC2\xB7 " + who;
    }
    bills.push_back({{"id", textOr(b, "id")},
                     {"label", label},
                     {"line", line},
                     {"amountText", formatIDR(billAmount(b, cat))},
                     {"deleteTitle", "Hapus bill " + quoted(label) + "?"},
                     {"deleteText",
                      "Isi keranjang yang disimpan akan hilang. Tidak ada nota dan "
                      "stok yang berubah."}});
  }
  return {{"title", "Bill terbuka"}, {"bills", bills}};
}

// The suggested name comes from the first that applies: the bill the cart came from, then the
// existing customer's stored name, then a new customer's typed name. Otherwise it is empty. Each
// passes through billLabel.
json openBillLabel(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  TillCart cart = tillCartFromJson(a.value("cart", json()));
  std::string suggested;
  if (cart.fromBill.is_object()) {
    suggested = textOr(cart.fromBill, "label");
  } else if (cart.customer.mode == CustomerMode::EXISTING) {
    if (auto c = db->get("customers", cart.customer.customerId)) suggested = textOr(*c, "name");
  } else if (cart.customer.mode == CustomerMode::NEW) {
    suggested = cart.customer.name;
  }
  return {{"title", "Nama bill"},
          {"suggested", billLabel(suggested)},
          {"placeholder", "Meja 3, nama pelanggan, \xE2\x80\xA6"},
          {"text", "Keranjang disimpan di perangkat ini tanpa nota dan tanpa mengurangi stok."}};
}

json openBillSave(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  TillCart cart = tillCartFromJson(a.value("cart", json()));
  const std::string label = billLabel(textArg(a, "label"));
  // The label is checked after billLabel, so a label that billLabel reduces to empty is refused
  // like an empty cart.
  if (cart.lines.empty() || label.empty()) {
    return {{"ok", false}, {"toast", toast("error", "Bill gagal disimpan.")}};
  }
  const TillCatalog cat = loadTillCatalog(*db);
  TillEnv env = tillEnvOf(s, *db, cart, false);
  // The saved discount is the manual discount of the totals computed with tillEnvOf's last
  // argument false.
  const int64_t discount = tillFigures(cat, cart, env).totals.manual;
  // Updating requires that the cart came from a bill that still exists. A bill deleted meanwhile
  // is saved under a new id instead.
  const bool update =
      cart.fromBill.is_object() && db->get(OPEN_BILLS_TABLE, textOr(cart.fromBill, "id"));
  const std::string now = nowIso(s.ctx.clock);
  // On update the id and createdAt carry over, with now as a fallback for createdAt, while
  // updatedAt is always now.
  BillMeta meta{update ? textOr(cart.fromBill, "id") : newId(), label, signedInUserId(s),
                update ? textOr(cart.fromBill, "createdAt", now) : now, now};
  try {
    // The bill and the cleared kasir draft share one write, so the draft is only cleared when the
    // bill is stored. A failure becomes an error toast rather than an exception.
    db->write([&] {
      db->put(OPEN_BILLS_TABLE, billRecordOf(cart, discount, meta));
      clearKasirDraft(*db);
    });
  } catch (const std::exception&) {
    return {{"ok", false}, {"toast", toast("error", "Bill gagal disimpan.")}};
  }
  TokoSettings st = tillSettingsOf(*db);
  // A saved bill hands back an empty cart with the shop's default payment method and a promise
  // date DEFAULT_PROMISE_DAYS after today.
  TillCart fresh = freshCart(st.kasir.defaultPaymentMethod,
                             addDays(todayISO(s.ctx.clock), DEFAULT_PROMISE_DAYS));
  return {{"ok", true},
          {"toast",
           toast("success", "Bill " + quoted(label) + (update ? " diperbarui." : " disimpan."))},
          {"cart", toJson(fresh)}};
}

json openBillOpen(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  TillCart current = tillCartFromJson(a.value("cart", json()));
  // A cart with lines is returned unchanged with an error toast instead of raising an error, so
  // nothing the cashier holds is lost.
  if (!current.lines.empty()) {
    return {{"cart", toJson(current)},
            {"toasts", json::array({toast("error", "Kosongkan keranjang dulu")})}};
  }
  auto bill = db->get(OPEN_BILLS_TABLE, requiredTextArg(a, "id", "Bill tidak ditemukan."));
  if (!bill) throw UserError("Bill tidak ditemukan.");
  const std::string label = textOr(*bill, "label");
  TokoSettings st = tillSettingsOf(*db);
  TillCart fresh = freshCart(st.kasir.defaultPaymentMethod,
                             addDays(todayISO(s.ctx.clock), DEFAULT_PROMISE_DAYS));
  // The bill is rebuilt onto a fresh cart against the current catalogue, which may skip lines or
  // drop options.
  RestoredCart r = restoreCart(*bill, loadTillCatalog(*db), fresh);
  json toasts = json::array();
  // When nothing survives, the bill is deleted and the caller's empty cart comes back with an info
  // toast.
  if (r.cart.lines.empty()) {
    db->write([&] { db->remove(OPEN_BILLS_TABLE, textOr(*bill, "id")); });
    toasts.push_back(toast("info", "Bill " + quoted(label) + " kosong dan dihapus."));
    return {{"cart", toJson(current)}, {"toasts", toasts}};
  }
  // Marking the cart with its bill makes the next open_bill_save update this bill instead of
  // adding one. Opening a bill leaves its record in place.
  r.cart.fromBill = {
      {"id", textOr(*bill, "id")}, {"label", label}, {"createdAt", textOr(*bill, "createdAt")}};
  // Skipped lines and dropped options are each reported only when their count is above zero.
  if (r.skippedLines > 0) {
    toasts.push_back(toast("info", std::to_string(r.skippedLines) +
                                       " baris dilewati \xE2\x80\x94 barangnya sudah tidak ada di "
                                       "katalog."));
  }
  if (r.droppedOptions > 0) {
    toasts.push_back(toast("info", std::to_string(r.droppedOptions) +
                                       " pilihan dilepas \xE2\x80\x94 opsinya sudah tidak ada. "
                                       "Periksa barisnya."));
  }
  return {{"cart", toJson(r.cart)}, {"toasts", toasts}};
}

json openBillDelete(AppServices& s, const json& a) {
  auto db = s.requireOpenReplica();
  const std::string id = requiredTextArg(a, "id", "Bill tidak ditemukan.");
  // The existence check comes before the write, so an unknown id is a user error. The label is
  // read from the record for the toast before it is removed.
  auto bill = db->get(OPEN_BILLS_TABLE, id);
  if (!bill) throw UserError("Bill tidak ditemukan.");
  db->write([&] { db->remove(OPEN_BILLS_TABLE, id); });
  return {{"toast", toast("success", "Bill " + quoted(textOr(*bill, "label")) + " dihapus.")}};
}

}  // namespace

void registerOpenBillCommands(AppContext& ctx, AppServices& services) {
  // Each command gets the services and its JSON arguments through the shared command table.
  registerCommands(ctx.bridge, services,
                   {
                       {"open_bill_list", openBillList},
                       {"open_bill_label", openBillLabel},
                       {"open_bill_save", openBillSave},
                       {"open_bill_open", openBillOpen},
                       {"open_bill_delete", openBillDelete},
                   });
}

}  // namespace dravona
