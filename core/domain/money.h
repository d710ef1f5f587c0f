// Money and quantities: the few value rules every figure in the program goes through.
//
// Money is a signed whole number of rupiah (`int64_t`). A quantity is held exact to a
// thousandth as an integer of thousandths (`Qty`), so 0.1 + 0.2 is 0.3 on every device.
// A quantity times a price is only ever taken with `qtyTimesIDR`:
//
//   Qty q = Qty::parse("1,5");            // one and a half units
//   int64_t total = qtyTimesIDR(q, 3000); // 4500 rupiah
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravona {

inline constexpr int64_t QTY_SCALE = 1000;

// Plain rounding used for amounts: the nearest integer, exact halves towards +infinity
// (2.5 -> 3, -2.5 -> -2). This is floor(x + 0.5).
int64_t roundHalfUp(double x);

// Round half away from zero of an exact fraction num/den (den > 0).
int64_t divRoundHalfAway(__int128 num, __int128 den);
// Round half up (towards +infinity) of an exact fraction num/den (den > 0).
int64_t divRoundHalfUp(__int128 num, __int128 den);

// x rounded to three decimals: round(x * 1000) / 1000.
double qtyRound(double x);
// Integer thousandths of x: round(x * 1000).
int64_t qtyMilli(double x);

// A quantity exact to a thousandth.
struct Qty {
  int64_t milli = 0;

  static constexpr Qty fromMilli(int64_t m) { return Qty{m}; }
  static constexpr Qty units(int64_t u) { return Qty{u * QTY_SCALE}; }
  // A float quantity (as typed, or as a peer sent it) brought to thousandths.
  static Qty fromDouble(double x) { return Qty{qtyMilli(x)}; }
  // Machine text: "1.5", "1,5", "-2"; at most three decimals, no thousands separators.
  static std::optional<Qty> parse(std::string_view text);

  double toDouble() const { return static_cast<double>(milli) / QTY_SCALE; }
  // Canonical machine text: "1.5", "2", "-0.125" (no thousands separators).
  std::string toString() const;

  constexpr Qty operator+(Qty o) const { return Qty{milli + o.milli}; }
  constexpr Qty operator-(Qty o) const { return Qty{milli - o.milli}; }
  constexpr Qty operator-() const { return Qty{-milli}; }
  Qty& operator+=(Qty o) {
    milli += o.milli;
    return *this;
  }
  Qty& operator-=(Qty o) {
    milli -= o.milli;
    return *this;
  }
  constexpr auto operator<=>(const Qty&) const = default;
  constexpr bool isZero() const { return milli == 0; }
};

// Product of two quantities (a count of packs times a pack size), re-rounded to thousandths.
Qty qtyTimesQty(Qty a, Qty b);

// Whole rupiah for q units at p rupiah each, rounded half away from zero.
int64_t qtyTimesIDR(Qty q, int64_t p);
int64_t qtyTimesIDR(double q, int64_t p);
// Whole rupiah for q units at p rupiah per `per` units; `per` below 1 counts as 1.
int64_t qtyTimesIDRPer(Qty q, int64_t p, int64_t per);
int64_t qtyTimesIDRPer(double q, int64_t p, int64_t per);

}  // namespace dravona
