// Sale arithmetic: every figure of a nota derived from its stored rows (lines, the nota
// discount, the frozen PPN terms, payments, returns), and the till's own arithmetic that turns
// a cart into those rows. Nothing here is stored; all are pure functions of plain records.
//
//   Sale s = saleFromJson(row);
//   int64_t total = saleTotal(s);            // what the nota asks for, PPN included
//   int64_t open = saleOutstanding(s);       // 0 once cancelled; negative when overpaid
//   SaleView v = saleViewOf(s);              // all the figures at once, for screens
//
// "Round" below is the plain rounding of amounts (exact halves towards +infinity), done on
// exact integers so every device gets the same rupiah.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/domain/money.h"
#include "core/domain/records.h"

namespace dravona {

// ---- PPN -----------------------------------------------------------------------------------

enum class PpnMode { INKLUSIF, EKSKLUSIF };

struct PpnTerms {
  int64_t rate = 0;  // percent
  PpnMode mode = PpnMode::INKLUSIF;
  bool operator==(const PpnTerms&) const = default;
};

inline constexpr PpnTerms PPN_NONE{0, PpnMode::INKLUSIF};

// "EKSKLUSIF" is exclusive; every other text counts as inclusive.
PpnMode ppnModeOf(std::string_view text);
const char* ppnModeName(PpnMode mode);

// What the customer pays for a base amount: the base itself unless PPN is added on top.
int64_t ppnGross(int64_t amount, PpnTerms terms);
// PPN contained in (inclusive) or added to (exclusive) the amount; 0 for a negative amount.
int64_t ppnAmount(int64_t amount, PpnTerms terms);

// ---- lines ---------------------------------------------------------------------------------

// The line of the sale with that id, or null.
const SaleLine* saleLineOf(const Sale& sale, const std::string& lineId);
int64_t lineModifierDelta(const SaleLine& line);
// qtyTimesIDR(qty, price + surcharges) − line discount.
int64_t lineTotal(const SaleLine& line);
// Pack size of a unit id; 1 when empty, unknown or below 1.
int64_t packSizeOf(const std::string& unitId, const UnitsById& units);
// The line's quantity in base units.
Qty saleItemBaseQty(const SaleLine& line, const UnitsById& units);

// ---- nota figures --------------------------------------------------------------------------

int64_t saleSubtotal(const Sale& sale);
int64_t saleBase(const Sale& sale);
PpnTerms salePpnTermsOf(const Sale& sale);
int64_t saleTotal(const Sale& sale);
int64_t salePpn(const Sale& sale);
int64_t saleDpp(const Sale& sale);
int64_t salePaidAmount(const Sale& sale);  // refunds are negative
int64_t saleReturnedAmount(const Sale& sale);
int64_t saleNetTotal(const Sale& sale);
int64_t saleOutstanding(const Sale& sale);

inline constexpr const char* STATUS_PESANAN = "PESANAN";
inline constexpr const char* STATUS_DIAMBIL = "DIAMBIL";
inline constexpr const char* STATUS_BATAL = "BATAL";

bool saleIsCanceled(const Sale& sale);
const char* saleStatus(const Sale& sale);      // DIAMBIL or PESANAN
const char* saleWorkStatus(const Sale& sale);  // BATAL, DIAMBIL or PESANAN
bool saleIsOrder(const Sale& sale);
bool saleIsOpen(const Sale& sale);
// An order not yet handed over whose promised day is before today.
bool saleIsOverdue(const Sale& sale, std::string_view today);

// ---- returns -------------------------------------------------------------------------------

Qty returnedQtyOf(const Sale& sale, const std::string& lineId);
int64_t returnedAmountOf(const Sale& sale, const std::string& lineId);
Qty returnableQtyOf(const Sale& sale, const SaleLine& line);
int64_t returnCreditableOf(const Sale& sale, const SaleLine& line);
// The credit proposed for returning qty of the line: its share of the nota discount taken
// off, PPN added where exclusive, pro rata to the quantity, never above what is creditable.
int64_t returnLineDefaultAmount(const Sale& sale, const SaleLine& line, Qty qty);
// The money that may go back to the customer for a return worth `credit`: what was paid
// beyond the net total after the return, and never more than the money actually paid (net
// of earlier refunds).
int64_t returnRefundCap(const Sale& sale, int64_t credit);

struct ReturnLineRequest {
  std::string saleItemId;
  Qty qty;  // in the sale line's unit
  std::string kondisi = "LAYAK";
  double amount = 0;  // as entered; rounded to rupiah and floored at 0
};

struct ReturnRequest {
  std::string reason;
  std::vector<ReturnLineRequest> lines;
  std::optional<double> refund;  // money requested back, if any
};

// The checked return: its lines with rounded amounts, the total credit and the rounded
// refund (0 when none was asked for).
struct CheckedReturn {
  std::string reason;             // trimmed
  std::vector<ReturnLine> lines;  // ids left empty for the caller
  int64_t credit = 0;
  int64_t refund = 0;
};

// Applies every limit of a return to this sale, on the till and on the server; throws an
// EventRefused (events.h; a UserError with the sentence shown to the user and the server's
// reason code) when one is broken.
CheckedReturn checkSaleReturn(const Sale& sale, const ReturnRequest& request);

// ---- payments ------------------------------------------------------------------------------

inline constexpr int64_t WITH_NOTA_WINDOW_MS = 5000;

// "Tunai", "Transfer", "QRIS", "EDC", "Lainnya" (reports: "Kartu (EDC)"); unknown as given.
std::string paymentMethodLabel(std::string_view method, bool forReports = false);
// The payment made with the nota first, the rest by pay day then instant.
std::vector<SalePayment> paymentsInPayOrder(const Sale& sale,
                                            const std::vector<SalePayment>& payments);
// Groups of the PAYMENT-kind payments that share one instant, as indexes into payments.
std::vector<std::vector<size_t>> paymentStagesOf(const std::vector<SalePayment>& payments);
bool paidInStages(const Sale& sale);
// "DP", "Pembayaran 1", ...; none for a refund or a sale not paid in stages.
std::optional<std::string> paymentStageOf(const Sale& sale, const SalePayment& payment);
// Method label, " · " account name when known, and the stage in parentheses.
std::string paymentLabel(const Sale& sale, const SalePayment& payment,
                         const std::string& accountName);

// ---- customers -----------------------------------------------------------------------------

struct CustomerStats {
  int64_t orderCount = 0;
  int64_t totalSpend = 0;
  std::string lastVisit;
  int64_t outstanding = 0;
};

std::unordered_map<std::string, CustomerStats> foldCustomerStats(const std::vector<Sale>& sales);

// ---- the till ------------------------------------------------------------------------------

enum class RoundingMode { NONE, RATUS, LIMA_RATUS, RIBU };
int64_t roundingStep(RoundingMode mode);  // 0, 100, 500, 1000
// "RATUS", "LIMA_RATUS", "RIBU"; anything else is NONE.
RoundingMode roundingModeOf(std::string_view text);
int64_t roundTotal(int64_t amount, RoundingMode mode);
// The discount that rounds the gross of base down to the rounding step (never up); taken
// before PPN when PPN is exclusive.
int64_t roundingDiscountFor(int64_t base, PpnTerms terms, RoundingMode mode);

struct CartLine {
  Qty qty;
  int64_t unitPrice = 0;   // the unit's price
  int64_t surcharges = 0;  // sum of the chosen pilihan surcharges
};

struct TillInput {
  std::vector<CartLine> lines;
  int64_t promoDiscount = 0;  // total of the promotions applied
  bool manualPercent = false;
  std::optional<double> manualValue;  // as typed; none or unreadable counts as 0
  bool mayDiscount = true;
  bool ppnEnabled = false;
  int64_t ppnRate = 0;
  PpnMode ppnMode = PpnMode::INKLUSIF;
  RoundingMode rounding = RoundingMode::NONE;
};

struct TillTotals {
  int64_t subtotal = 0;            // S
  int64_t promo = 0;               // P
  int64_t manual = 0;              // D
  int64_t baseBeforeRounding = 0;  // B
  int64_t rounding = 0;            // R
  int64_t netBase = 0;             // N
  int64_t total = 0;               // G, what the customer pays
  int64_t ppnShown = 0;            // the PPN line (exclusive only)
  int64_t discount = 0;            // written as the sale's discount: P + D + R
  PpnTerms terms;
};

TillTotals tillTotals(const TillInput& in);

struct TillPaymentInput {
  int64_t total = 0;      // G
  int64_t splitsSum = 0;  // A, the split payments already added
  std::string method = "CASH";
  std::optional<double> entered;  // the amount typed for the current method
};

struct TillPayment {
  bool splitsExceedTotal = false;  // the sale cannot be saved
  int64_t remaining = 0;           // Q
  int64_t entered = 0;             // E
  int64_t applied = 0;             // X, the payment written
  int64_t totalPaid = 0;           // Z
  bool underpaid = false;
  int64_t change = 0;  // kembalian, never stored
  bool canSplit = false;
};

inline constexpr const char* SPLITS_EXCEED_MESSAGE =
    "Pembayaran terbagi melebihi total — hapus salah satu.";

TillPayment tillPayment(const TillPaymentInput& in);
// ceil(total × percent / 100); 0 when the percent is 0 or less.
int64_t minimumDownPayment(int64_t total, double minDpPercent);

// ---- the sale view -------------------------------------------------------------------------

struct SaleLineView {
  int64_t total = 0;  // lineTotal
  Qty returnedQty;
  Qty returnableQty;
  int64_t returnedAmount = 0;
  int64_t creditable = 0;
};

struct SaleView {
  int64_t subtotal = 0;
  int64_t discount = 0;
  int64_t base = 0;
  PpnTerms terms;
  int64_t total = 0;
  int64_t ppn = 0;
  int64_t dpp = 0;
  int64_t paid = 0;
  int64_t refunded = 0;  // sum of refund amounts, as a positive number
  int64_t returned = 0;
  int64_t netTotal = 0;
  int64_t outstanding = 0;
  const char* status = STATUS_PESANAN;
  const char* workStatus = STATUS_PESANAN;
  bool canceled = false;
  bool isOrder = false;
  bool isOpen = false;
  bool paidInStages = false;
  std::vector<SaleLineView> lines;  // in the order of sale.items
};

SaleView saleViewOf(const Sale& sale);
// The figures as JSON for the UI (with `today`, the `overdue` flag too).
json toJson(const SaleView& view, const Sale& sale, std::string_view today = {});

}  // namespace dravona
