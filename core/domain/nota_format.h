// Nota numbers: the shop's prefix, this device's slot and its counter, arranged by the shop's
// format. Two devices of one shop have different slots, so they never print the same number,
// even offline.
//
//   composeNota("SR", 2, 7)                                   -> "SR-2-00007"
//   formatNota("{awalan}/{thn}{bulan}/{perangkat}-{urut}",
//              {.prefix = "SR", .slot = 2, .counter = 42, .date = "2026-08-24"})
//                                                             -> "SR/2608/2-00042"
//   notaFormatProblem("{awalan}-{urut}")  -> "Format nota harus memuat {perangkat} dan {urut} ..."
// The counter itself lives with the device credential (see core/prefs/meta_store.h,
// nextNotaNumber).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace dravona {

inline constexpr int NOTA_FORMAT_MAX = 80;
inline constexpr int NOTA_PRINTED_MAX = 60;
inline constexpr int NOTA_COUNTER_WIDTH = 5;
inline constexpr int NOTA_PREFIX_MAX = 8;
inline constexpr const char* NOTA_FORMAT_DEFAULT = "{awalan}-{perangkat}-{urut}";
inline constexpr std::string_view SEPARATORS = "-/._";

// Token and the hint shown for it, in the order the settings screen offers them.
inline constexpr std::array<std::pair<const char*, const char*>, 7> NOTA_FORMAT_TOKEN_HINT = {{
    {"awalan", "Awalan nota"},
    {"perangkat", "Nomor perangkat"},
    {"urut", "Nomor urut (5 digit)"},
    {"tahun", "Tahun, 4 digit"},
    {"thn", "Tahun, 2 digit"},
    {"bulan", "Bulan, 2 digit"},
    {"tgl", "Tanggal, 2 digit"},
}};
inline constexpr std::array<const char*, 7> NOTA_FORMAT_TOKENS = {
    "awalan", "perangkat", "urut", "tahun", "thn", "bulan", "tgl"};
inline constexpr std::array<const char*, 3> NOTA_FORMAT_PRESETS = {
    "{awalan}-{perangkat}-{urut}",
    "{awalan}-{tahun}{bulan}{tgl}-{perangkat}-{urut}",
    "{awalan}/{thn}{bulan}/{perangkat}-{urut}",
};

// A failure of composing or rendering a nota (a programmer or data fault; the message is the
// system's own diagnostic text).
class NotaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NotaValues {
  std::string prefix;
  int64_t slot = 0;
  int64_t counter = 0;
  std::string date;  // the nota's business day "YYYY-MM-DD"
};

// 1 to 8 characters, each A-Z or 0-9.
bool isValidNotaPrefix(std::string_view prefix);
// Trimmed and upper-cased.
std::string normalizeNotaPrefix(std::string_view text);
// The settings screen's message for a prefix, or nothing when it may be used.
std::optional<std::string> notaPrefixProblem(std::string_view normalizedPrefix);
// What the editor and the settings' validator both say of a prefix that is not 1-8 of A-Z, 0-9.
inline constexpr const char* NOTA_PREFIX_INVALID =
    "Awalan nota hanya huruf kapital dan angka, maksimal 8 karakter (contoh: SR)";

// The default format: prefix-slot-counter (counter padded to 5 digits). Throws NotaError for an
// invalid prefix, or a slot or counter below 1.
std::string composeNota(std::string_view prefix, int64_t slot, int64_t counter);
// Nothing for empty text; otherwise trimmed, tokens lower-cased and literal text upper-cased.
std::optional<std::string> normalizeNotaFormat(const std::optional<std::string>& text);
// The first problem of a normalised format, or nothing (nothing for the default, nullopt).
std::optional<std::string> notaFormatProblem(const std::optional<std::string>& format);
// The nota rendered by the format (the default when nullopt). Throws NotaError
// "invalid nota format: <problem>" for a format with a problem.
std::string formatNota(const std::optional<std::string>& format, const NotaValues& values);

}  // namespace dravona
