// The till's cart: a plain record the screen holds and sends back with every command, and the
// rules that change it (line keys and merging, quantities, units, pilihan picks, typed prices,
// the discount entry, payments and splits, orders, backdating) over a read-only picture of the
// catalogue. Everything is a pure function of the cart, the catalogue and the moment; a refused
// change throws a UserError with the sentence the cashier sees and leaves the cart as it was.
//
//   TillCatalog cat = ...;                         // items, units, pilihan, shelf figures
//   TillCart cart = freshCart("CASH", "2026-12-21");
//   addToCart(cart, cat, "item-1", "unit-pcs", {});    // a second add makes qty 2
//   changeUnit(cart, cat, cart.lines[0].key, "unit-dus");   // merges with a dus line
//   json back = toJson(cart);                      // the same shape tillCartFromJson reads
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/item_figures.h"
#include "core/domain/money.h"
#include "core/domain/records.h"

namespace dravona {

inline constexpr int DEFAULT_PROMISE_DAYS = 5;
inline constexpr size_t OPEN_BILL_LABEL_MAX = 40;
inline constexpr int64_t CASH_NOTES[] = {100,  200,   500,   1000,  2000,
                                         5000, 10000, 20000, 50000, 100000};

// ---- the catalogue as the till sees it -------------------------------------------------------

struct TillItem {
  Item item;
  std::vector<ItemUnit> units;       // live units, smallest pack first
  std::vector<OfferedGroup> groups;  // offered pilihan groups in order, live options in order
  std::string brandName;
  std::string categoryId;
  std::string categoryName;
  std::string photoUrl;
  bool sellable = true;
  bool composite = false;
  std::optional<Qty> shelf;  // stock or makeable quantity in base units; none for a service
  Qty reserved;

  const ItemUnit* unit(const std::string& unitId) const;
  const ItemUnit* baseUnit() const;  // pack size 1, else the first; null without units
  const ModifierOption* option(const std::string& optionId, const OfferedGroup** group) const;
  bool hasRequiredGroup() const;
};

struct TillCatalog {
  std::unordered_map<std::string, TillItem> items;
  std::vector<std::string> order;                               // item ids by name
  std::vector<std::pair<std::string, std::string>> categories;  // id, name, by name

  const TillItem* find(const std::string& itemId) const;
};

// ---- the cart -------------------------------------------------------------------------------

struct TillLine {
  std::string key;
  std::string itemId;
  std::string unitId;
  Qty qty;
  int64_t price = 0;  // per unit, before pilihan surcharges
  bool priceOverridden = false;
  std::vector<std::string> optionIds;  // sorted
  std::optional<std::string> memo;
};

enum class CustomerMode { NONE, EXISTING, NEW };

struct TillCustomer {
  CustomerMode mode = CustomerMode::NONE;
  std::string customerId;  // EXISTING
  std::string name;        // NEW
  std::string phone;       // NEW, "" when none
  bool operator==(const TillCustomer&) const = default;
};

struct TillSplit {
  std::string method;
  std::string accountId;
  int64_t amount = 0;
};

struct TillCart {
  std::vector<TillLine> lines;
  TillCustomer customer;
  std::string agentCustomerId;
  bool discountPercent = false;  // "PERSEN" rather than "RP"
  std::string discountText;      // as typed
  std::vector<std::string> promoIds;
  std::vector<std::string> declinedPromoIds;
  std::string method = "CASH";
  std::string accountId;
  std::optional<std::string> entered;  // as typed; none until counted or edited
  std::vector<TillSplit> splits;
  bool order = false;
  std::string promiseDate;
  std::string backdate;     // "" for today
  nlohmann::json fromBill;  // null or {id, label, createdAt}
  std::string panel = "KERANJANG";
  std::string search;
  std::string categoryId;
  bool includeEmpty = false;
};

TillCart freshCart(const std::string& defaultMethod, const std::string& promiseDate);
// Lenient: unreadable fields take their fresh value; lines without item or unit are dropped.
TillCart tillCartFromJson(const nlohmann::json& j);
nlohmann::json toJson(const TillCart& cart);

// "itemId:unitId" and, with pilihan, ":" and the option ids sorted and joined by "+".
std::string cartLineKey(const std::string& itemId, const std::string& unitId,
                        std::vector<std::string> optionIds);
TillLine* lineByKey(TillCart& cart, const std::string& key);
const TillLine* lineByKey(const TillCart& cart, const std::string& key);

// Price per unit with the surcharges of the chosen options (as the catalogue has them now).
int64_t surchargesOf(const TillLine& line, const TillItem* item);
int64_t cartLineUnitPrice(const TillLine& line, const TillItem* item);
int64_t cartLineTotal(const TillLine& line, const TillItem* item);
Qty cartLineBaseQty(const TillLine& line, const TillItem* item);
Qty cartUnitCount(const TillCart& cart);

// ---- pilihan picks ----------------------------------------------------------------------------

enum class PickProblem { NONE, WAJIB, MAX };
struct PickCheck {
  PickProblem problem = PickProblem::NONE;
  const OfferedGroup* group = nullptr;  // the first blocking group
  bool valid() const { return problem == PickProblem::NONE; }
};
PickCheck validatePicks(const std::vector<OfferedGroup>& groups,
                        const std::vector<std::string>& optionIds);
// "Pilih 2 opsi di Topping dulu" or "Pilih Ukuran dulu"; "" when valid.
std::string pickHint(const PickCheck& check);
// The picks after clicking the option: removal, replacement in a single-choice group, or an
// addition while the group holds fewer than its maximum. A required single choice stays.
std::vector<std::string> togglePick(const std::vector<OfferedGroup>& groups,
                                    std::vector<std::string> optionIds,
                                    const std::string& optionId);

// ---- changing the cart ------------------------------------------------------------------------

// Adds one of the item in that unit with those picks (a line with the same key gets +1). The
// unit defaults to the base unit. Refuses an item without units ("<name> belum punya satuan —
// lengkapi di Barang."), an unknown or unsellable item, and picks that do not validate.
void addToCart(TillCart& cart, const TillCatalog& cat, const std::string& itemId,
               const std::string& unitId, const std::vector<std::string>& optionIds,
               Qty qty = Qty::units(1));
void stepQty(TillCart& cart, const std::string& key, int delta);
// A typed quantity: applied when it reads as a number above 0 (three decimals), 0 or less
// removes the line, anything unreadable changes nothing.
void typeQty(TillCart& cart, const std::string& key, const std::string& text);
// The new unit's price, the override cleared; merges into a line that already has the key.
void changeUnit(TillCart& cart, const TillCatalog& cat, const std::string& key,
                const std::string& unitId);
void changeOptions(TillCart& cart, const TillCatalog& cat, const std::string& key,
                   const std::vector<std::string>& optionIds);
// A typed price: rounded, applied when it is a number of 0 or more.
void typePrice(TillCart& cart, const TillCatalog& cat, const std::string& key,
               const std::string& text);
void removeLine(TillCart& cart, const std::string& key);
// The customer; the promotions declined for the previous customer are forgotten.
void pickCustomer(TillCart& cart, const TillCustomer& customer);
// The discount entry: refuses a percent above 100 or with more than two decimals (the cart
// keeps its entry; returns false).
bool typeDiscount(TillCart& cart, bool percent, const std::string& text);
void addPromo(TillCart& cart, const std::string& promoId);
void declinePromo(TillCart& cart, const std::string& promoId);
// A date after today is refused ("Tanggal nota tidak boleh melewati hari ini"); today clears.
void setBackdate(TillCart& cart, const std::string& date, const std::string& today);

// ---- stock warnings ------------------------------------------------------------------------

// The line's warning when the item's lines together ask more base units than its shelf holds;
// "" when none (a service, or enough on the shelf).
std::string stockWarning(const TillCart& cart, const TillCatalog& cat, const TillLine& line);

// ---- rebuilding a bill or a draft ------------------------------------------------------------

struct Rehydrated {
  std::vector<TillLine> lines;
  int64_t skippedLines = 0;
  int64_t droppedOptions = 0;
};
// Lines whose item is gone, unsellable or without the saved unit are skipped; option ids that
// no longer exist are dropped; lines ending with the same key merge.
Rehydrated rehydrateLines(const std::vector<TillLine>& saved, const TillCatalog& cat);

}  // namespace dravona
