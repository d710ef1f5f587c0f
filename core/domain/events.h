// The till's offline writes as typed events, in the two forms they travel in: the stored form
// kept in the replica's outbox (`toJson` / `outboxEventFromJson`) and the wire form pushed to
// "/sync/push" and read by the shop server (`toWire` / `outboxEventFromWire`). Both sides build
// the rows an event stands for from the same records (records.h), and both run the same checks
// of a sale and a payment (`checkSale`, `checkPayment`) before anything is written.
//
//   OutboxEvent e = SaleCreateEvent{sale, promos};
//   json stored = toJson(e);               // {"kind": "sale.create", "sale": {...}, ...}
//   json wire = toWire(e);                 // {"id", "kind", "sale": {...}}
//   OutboxEvent back = outboxEventFromWire(wire);   // throws EventRefused on bad content
//   checkSale(std::get<SaleCreateEvent>(back).sale);
//
// The wire reader is strict: a field of the wrong type, a figure out of range or a missing
// field is refused with an EventRefused (a UserError) that carries the reason code the server
// answers with; the stored reader is lenient like every replica row (records.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/errors.h"
#include "core/domain/records.h"

namespace dravona {

// A sale with its promotion rows. Price overrides ride on the lines (`SaleLine::priceOverride`)
// and backdating on the sale (`Sale::backdated`).
struct SaleCreateEvent {
  Sale sale;
  std::vector<SalePromo> promos;
};
struct CashEntryCreateEvent {
  CashEntry entry;
};
struct CustomerCreateEvent {
  Customer customer;
};
struct SalePaymentCreateEvent {
  std::string saleId;
  SalePayment payment;
};
struct SalePickupEvent {
  std::string id;  // a new id: the record id
  std::string saleId;
  std::string pickedUpDate;
};
struct SaleReturnCreateEvent {
  std::string saleId;
  SaleReturn retur;
  std::optional<SalePayment> refund;  // a REFUND payment (negative amount) carrying returnId
};

using OutboxEvent = std::variant<SaleCreateEvent, CashEntryCreateEvent, CustomerCreateEvent,
                                 SalePaymentCreateEvent, SalePickupEvent, SaleReturnCreateEvent>;

EventKind kindOf(const OutboxEvent& event);
// The id of the record the event creates: the sale's, entry's, customer's, payment's, the
// pickup's own, the return's.
std::string recordIdOf(const OutboxEvent& event);

// A refusal of an event's content: the server's reason code and the user's sentence.
class EventRefused : public UserError {
 public:
  EventRefused(std::string reason, const std::string& message)
      : UserError(message), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Stored form: {kind, <payload>} as the outbox keeps it. A sale keeps `priceOverrides` (ids of
// overridden lines) and `backdated` beside its row as well. Reading throws UserError for an
// event that is not an object or of an unknown kind.
json toJson(const OutboxEvent& event);
OutboxEvent outboxEventFromJson(const json& stored);

// Wire form: {id, kind, <payload>}. Reading throws EventRefused ("unknown_kind",
// "invalid_payload", "invalid_amount", "invalid_qty", "invalid_date", "id_mismatch").
json toWire(const OutboxEvent& event);
OutboxEvent outboxEventFromWire(const json& wire);

// The rules every sale meets before it is stored, on the till and on the server: a number, a
// date and an instant; at least one line, each with an id, a quantity above 0, a price and
// discount not below 0 and a total that can be counted; a nota discount not below 0; a PPN rate
// from 0 to 100; valid payments. Throws EventRefused with the first problem.
void checkSale(const Sale& sale);
// An id; kind PAYMENT (amount not below 0) or REFUND (not above 0); a known method; a pay day.
void checkPayment(const SalePayment& payment);

inline constexpr int64_t PPN_RATE_MAX = 100;
inline const std::vector<std::string> PAYMENT_METHODS = {"CASH", "TRANSFER", "QRIS", "EDC",
                                                         "LAINNYA"};

}  // namespace dravona
