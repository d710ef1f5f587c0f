// The till's figures and views of one cart: totals with promotions, the manual discount,
// rounding and PPN; the payment entry with splits, cash notes and change; orders and their
// minimum down payment; the save button's state; and the sale draft the save writes. Pure
// functions of the cart, the catalogue and what the till knows of the shop and the cashier.
//
//   TillEnv env = ...;                                   // promos, settings, rights, today
//   TillFigures f = tillFigures(cat, cart, env);         // the arithmetic, once
//   json view = tillQuoteView(cat, cart, env, f);        // every text the screen shows
//   if (auto why = saveRefusal(cart, f)) toast(*why);    // checks before a write
//   json draft = saleDraftOf(cat, cart, env, f, {...});  // the payload of enqueueSale
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/permissions.h"
#include "core/domain/promo.h"
#include "core/domain/sale.h"
#include "core/domain/settings.h"
#include "core/domain/till.h"

namespace dravona {

struct TillAgent {
  std::string customerId;
  std::string name;
  std::string code;      // the customer's identity number
  std::string tierText;  // tier name " · " percent "%"
};

struct TillCustomerInfo {  // an existing customer as the replica has it
  std::string name;
  std::string phone;
  std::string categoryId;
};

// What the till knows besides the cart and the catalogue.
struct TillEnv {
  std::vector<Promo> promos;  // live promotions
  KasirPrefs kasir;
  bool discountPasswordSet = false;
  PermissionSubject who;
  bool online = true;
  std::vector<PaymentAccount> accounts;
  std::string nowIso;
  std::string today;                         // business day
  std::optional<TillCustomerInfo> customer;  // the picked existing customer, when found
  std::vector<TillAgent> agents;
  bool salesWindow = false;  // inside the sales page's new-transaction window
};

struct TillFigures {
  std::vector<PromoCartLine> promoCart;
  PromoEvaluation promos;
  TillTotals totals;
  TillPayment pay;
  int64_t splitsSum = 0;
  bool mayDiscount = false;   // the discount field is open to this cashier
  bool passwordRole = false;  // a discount needs the shop's discount password
  int64_t minDp = 0;          // the shop's minimum down payment on this total
  bool cashCounted = false;   // something was typed for cash
};

TillFigures tillFigures(const TillCatalog& cat, const TillCart& cart, const TillEnv& env);

// Whether the cashier may give a manual discount at all, and whether only with the password.
bool holdsDiscountRight(const PermissionSubject& who);
bool holdsDiscountPasswordRight(const PermissionSubject& who);

// The first of the checks that end a save before anything is written, for a non-empty cart:
// underpaid and not an order, an order without a customer, splits above the total. Also the
// title of the disabled save button (`forButton`).
std::optional<std::string> saveRefusal(const TillCart& cart, const TillFigures& f,
                                       bool forButton = false);

// The cart's view: lines, totals, promotions, discount, payment, order, backdate, save button,
// customer chip, agents, the bill button.
nlohmann::json tillQuoteView(const TillCatalog& cat, const TillCart& cart, const TillEnv& env,
                             const TillFigures& f);

struct SaleIdentity {
  std::string saleId;      // "" for a new id at write time
  std::string customerId;  // the sale's customer ("" for none)
  std::string cashierId;
  int64_t nowMs = 0;  // a backdated nota happens at this time of day on its date
};

// The nota's business day: the backdate when set, permitted and before today, else today.
std::string notaDateOf(const TillCart& cart, const TillEnv& env);

// The enqueueSale payload of the cart: lines with their pilihan, payments (splits, then the
// applied amount; "DP" on an underpaid order), discount P + D + R, PPN terms, promotions,
// dates.
nlohmann::json saleDraftOf(const TillCatalog& cat, const TillCart& cart, const TillEnv& env,
                           const TillFigures& f, const SaleIdentity& id);

}  // namespace dravona
