/*
 * Parses, prints and multiplies shop quantities held as integer thousandths, and turns quantity
 * times price into whole rupiah using integer arithmetic only. Text goes through Qty::parse into
 * thousandths, and toString prints them back. Prices are multiplied in qtyTimesIDR and
 * qtyTimesIDRPer. These try a 64-bit product first and fall back to 128-bit arithmetic in
 * divRoundHalfAway, which uses floorDiv so that rounding stays exact for negative values.
 */
#include "core/domain/money.h"

#include <cmath>

namespace dravona {

int64_t roundHalfUp(double x) { return static_cast<int64_t>(std::floor(x + 0.5)); }

namespace {
// Built-in division truncates toward zero, so the quotient is lowered by one when there is a
// remainder and the signs differ. For example, -7 / 2 gives -3 remainder -1, which becomes -4.
__int128 floorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

int64_t divRoundHalfAway(__int128 num, __int128 den) {
  // The common case (a till's figures) fits 64 bits: avoid the slow 128-bit division.
  constexpr __int128 LIMIT = static_cast<__int128>(1) << 61;
  // The bound of 2^61 keeps 2 * n + d inside int64_t, so the fast path cannot overflow.
  if (num > -LIMIT && num < LIMIT && den < LIMIT) {
    int64_t n = static_cast<int64_t>(num), d = static_cast<int64_t>(den);
    // (2n + d) / (2d) is floor(n/d + 1/2) for n >= 0, and negatives are mirrored to round half
    // away from zero. For example, n = -5 and d = 2 gives -((10 + 2) / 4) = -3.
    return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
  }
  if (num >= 0) return static_cast<int64_t>(floorDiv(2 * num + den, 2 * den));
  return -static_cast<int64_t>(floorDiv(-2 * num + den, 2 * den));
}

int64_t divRoundHalfUp(__int128 num, __int128 den) {
  // floor((2num + den) / (2den)) equals floor(num/den + 1/2), so halves go toward +infinity. For
  // example, -5/2 becomes floorDiv(-8, 4) = -2.
  return static_cast<int64_t>(floorDiv(2 * num + den, 2 * den));
}

double qtyRound(double x) { return static_cast<double>(qtyMilli(x)) / QTY_SCALE; }

int64_t qtyMilli(double x) { return static_cast<int64_t>(std::floor(x * QTY_SCALE + 0.5)); }

std::optional<Qty> Qty::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    neg = text[0] == '-';
    i = 1;
  }
  int64_t whole = 0;
  int64_t frac = 0;
  int fracDigits = 0;
  bool sawDigit = false;
  bool inFrac = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Either '.' or ',' is taken as the decimal mark, and a second mark rejects the text.
    if (c == '.' || c == ',') {
      if (inFrac) return std::nullopt;
      inFrac = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    sawDigit = true;
    int d = c - '0';
    if (!inFrac) {
      // This bound keeps whole * QTY_SCALE + frac within int64_t; longer whole parts are rejected
      // rather than wrapped.
      if (whole > (INT64_MAX / QTY_SCALE - 9) / 10) return std::nullopt;
      whole = whole * 10 + d;
    } else {
      if (++fracDigits > 3) return std::nullopt;  // quantities carry three decimals at most
      frac = frac * 10 + d;
    }
  }
  // This rejects texts with no digits, such as "-" or ",".
  if (!sawDigit) return std::nullopt;
  // The fraction is scaled to thousandths. For example, "1,5" has frac 5 with one digit, which
  // becomes 500, giving milli 1500.
  for (int k = fracDigits; k < 3; ++k) frac *= 10;
  int64_t m = whole * QTY_SCALE + frac;
  return Qty{neg ? -m : m};
}

std::string Qty::toString() const {
  int64_t a = milli < 0 ? -milli : milli;
  std::string s = std::to_string(a / QTY_SCALE);
  int64_t f = a % QTY_SCALE;
  if (f != 0) {
    char buf[4];
    buf[0] = static_cast<char>('0' + f / 100);
    buf[1] = static_cast<char>('0' + (f / 10) % 10);
    buf[2] = static_cast<char>('0' + f % 10);
    int n = 3;
    while (n > 0 && buf[n - 1] == '0') --n;
    s += '.';
    s.append(buf, n);
  }
  return milli < 0 ? "-" + s : s;
}

Qty qtyTimesQty(Qty a, Qty b) {
  // The product of two thousandths counts is in millionths, so it is divided back by 1000. For
  // example, 1500 * 333 = 499500 gives 499.5, which rounds up to 500 (0.5).
  return Qty{divRoundHalfUp(static_cast<__int128>(a.milli) * b.milli, QTY_SCALE)};
}

int64_t qtyTimesIDR(Qty q, int64_t p) {
  int64_t m;
  // The /4 margin keeps m + 500 from overflowing. For example, 1500 * 3000 = 4500000 gives
  // (4500000 + 500) / 1000 = 4500 rupiah.
  if (!__builtin_mul_overflow(q.milli, p, &m) && m > INT64_MIN / 4 && m < INT64_MAX / 4) {
    return m >= 0 ? (m + QTY_SCALE / 2) / QTY_SCALE : -((-m + QTY_SCALE / 2) / QTY_SCALE);
  }
  return divRoundHalfAway(static_cast<__int128>(q.milli) * p, QTY_SCALE);
}
// The double is first rounded to thousandths, so 0.1 and 0.1000001 charge the same amount.
int64_t qtyTimesIDR(double q, int64_t p) { return qtyTimesIDR(Qty::fromDouble(q), p); }

int64_t qtyTimesIDRPer(Qty q, int64_t p, int64_t per) {
  // Clamping per to 1 prevents division by zero. For example, 2.5 units at 12000 per 12 gives 2500
  // * 12000 / 12000 = 2500 rupiah.
  __int128 d = static_cast<__int128>(QTY_SCALE) * (per < 1 ? 1 : per);
  return divRoundHalfAway(static_cast<__int128>(q.milli) * p, d);
}
int64_t qtyTimesIDRPer(double q, int64_t p, int64_t per) {
  return qtyTimesIDRPer(Qty::fromDouble(q), p, per);
}

}  // namespace dravona
