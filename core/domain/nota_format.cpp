// Nota number formats: parsing, checking, normalising and rendering.
#include "core/domain/nota_format.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/text.h"

namespace dravona {

namespace {

// A format is a sequence of these pieces: a known token in braces, or a run of literal upper-case
// letters and separators.
struct Piece {
  bool token = false;
  std::string text;  // the token's name, or the literal text
};

// When problem is set, parsing stopped at the first fault, and pieces holds only what came before
// it.
struct Parsed {
  std::vector<Piece> pieces;
  std::optional<std::string> problem;
};

bool isSeparator(char c) { return SEPARATORS.find(c) != std::string_view::npos; }

bool isKnownToken(std::string_view name) {
  return std::find(NOTA_FORMAT_TOKENS.begin(), NOTA_FORMAT_TOKENS.end(), name) !=
         NOTA_FORMAT_TOKENS.end();
}

bool isVariableToken(std::string_view name) {
  return name == "awalan" || name == "perangkat" || name == "urut";
}

// Runs of literal characters merge into one piece, so "SR-{urut}" yields literal "SR-" and token
// urut. Lower-case letters, digits and spaces outside braces fail, which is why formats pass
// through normalizeNotaFormat first. The messages are user-facing Indonesian text.
Parsed parse(std::string_view f) {
  Parsed out;
  auto fail = [&](std::string msg) {
    out.problem = std::move(msg);
    return out;
  };
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == '{') {
      // A '{' inside the braces becomes part of the name and then fails as an unknown token.
      size_t close = f.find('}', i + 1);
      if (close == std::string_view::npos) return fail("Kurung kurawal format nota tidak ditutup");
      std::string name(f.substr(i + 1, close - i - 1));
      if (!isKnownToken(name)) return fail("Kode {" + name + "} tidak dikenal");
      out.pieces.push_back({true, name});
      i = close + 1;
    } else if (c == '}') {
      return fail("Kurung kurawal format nota tidak dibuka");
    } else if ((c >= 'A' && c <= 'Z') || isSeparator(c)) {
      // A new literal piece starts only after a token or at the start of the format.
      if (out.pieces.empty() || out.pieces.back().token) out.pieces.push_back({false, ""});
      out.pieces.back().text += c;
      ++i;
    } else {
      return fail(
          "Format nota hanya boleh huruf besar, tanda - / . _, dan kode dalam kurung kurawal");
    }
  }
  return out;
}

const std::vector<Piece>& defaultPieces() {
  // The default format is parsed once, and its pieces are reused for every composeNota call.
  static const std::vector<Piece> pieces = parse(NOTA_FORMAT_DEFAULT).pieces;
  return pieces;
}

std::string padded(int64_t n, int width) {
  std::string s = std::to_string(n);
  // Padding only widens the number. For example, 42 becomes "00042", while 123456 stays "123456".
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Year, month and day texts of "YYYY-MM-DD".
bool splitDate(std::string_view date, std::string& y, std::string& m, std::string& d) {
  // Only the shape and the digits are checked; month and day ranges are not.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  y = std::string(date.substr(0, 4));
  m = std::string(date.substr(5, 2));
  d = std::string(date.substr(8, 2));
  return true;
}

std::string render(const std::vector<Piece>& pieces, const NotaValues& v) {
  std::string y, m, d;
  // A bad date matters only when a date token is rendered, so composeNota may pass an empty date.
  bool haveDate = splitDate(v.date, y, m, d);
  std::string out;
  for (const Piece& p : pieces) {
    if (!p.token) {
      out += p.text;
    } else if (p.text == "awalan") {
      out += v.prefix;
    } else if (p.text == "perangkat") {
      out += std::to_string(v.slot);
    } else if (p.text == "urut") {
      out += padded(v.counter, NOTA_COUNTER_WIDTH);
    } else {
      // The JSON dump quotes and escapes the date inside the message.
      if (!haveDate) throw NotaError("invalid nota date: " + nlohmann::json(v.date).dump());
      if (p.text == "tahun") out += y;
      if (p.text == "thn") out += y.substr(2);
      if (p.text == "bulan") out += m;
      if (p.text == "tgl") out += d;
    }
  }
  return out;
}

std::string describe(const Piece& p) { return p.token ? "{" + p.text + "}" : "\"" + p.text + "\""; }

// This is true for a literal piece with at least one separator anywhere in its text.
bool hasSeparator(const Piece& p) {
  return !p.token && std::any_of(p.text.begin(), p.text.end(), isSeparator);
}

void checkValues(const NotaValues& v) {
  if (!isValidNotaPrefix(v.prefix)) {
    throw NotaError("invalid nota prefix: " + nlohmann::json(v.prefix).dump());
  }
  if (v.slot < 1) throw NotaError("invalid device slot: " + std::to_string(v.slot));
  if (v.counter < 1) throw NotaError("invalid nota counter: " + std::to_string(v.counter));
}

}  // namespace

bool isValidNotaPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > NOTA_PREFIX_MAX) return false;
  return std::all_of(prefix.begin(), prefix.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::string normalizeNotaPrefix(std::string_view text) {
  std::string s(trimBlanks(text));
  for (char& c : s) {
    // Only ASCII letters are upper-cased; all other bytes pass unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::optional<std::string> notaPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "Awalan nota wajib diisi (contoh: SR)";
  if (!isValidNotaPrefix(prefix)) {
    return NOTA_PREFIX_INVALID;
  }
  return std::nullopt;
}

std::string composeNota(std::string_view prefix, int64_t slot, int64_t counter) {
  // The date is left empty because the default format has no date token.
  NotaValues v{std::string(prefix), slot, counter, ""};
  checkValues(v);
  return render(defaultPieces(), v);
}

std::optional<std::string> normalizeNotaFormat(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s(trimBlanks(*text));
  if (s.empty()) return std::nullopt;
  bool inBraces = false;
  // Case is set by position: inside braces it becomes lower-case, outside it becomes upper-case.
  // For example, "{AWALAN}-sr" becomes "{awalan}-SR". Unbalanced braces are left for parse to
  // report.
  for (char& c : s) {
    if (c == '{') inBraces = true;
    if (inBraces && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (!inBraces && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '}') inBraces = false;
  }
  return s;
}

std::optional<std::string> notaFormatProblem(const std::optional<std::string>& format) {
  if (!format) return std::nullopt;
  // The length limit is measured with charCount, not std::string::size.
  if (charCount(*format) > static_cast<size_t>(NOTA_FORMAT_MAX)) {
    return "Format nota maksimal 80 karakter";
  }
  Parsed parsed = parse(*format);
  if (parsed.problem) return parsed.problem;
  const std::vector<Piece>& pieces = parsed.pieces;
  std::set<std::string> seen;
  for (const Piece& p : pieces) {
    if (p.token && !seen.insert(p.text).second) {
      return "Kode {" + p.text + "} dipakai lebih dari sekali";
    }
  }
  // The format is rendered with wide sample values (an 8-character prefix, a 4-digit slot and an
  // 8-digit counter) to test the printed length against NOTA_PRINTED_MAX.
  NotaValues longest{"XXXXXXXX", 9999, 99999999, "2026-12-31"};
  if (render(pieces, longest).size() > static_cast<size_t>(NOTA_PRINTED_MAX)) {
    return "Nomor nota dari format ini bisa lebih dari 60 karakter";
  }
  // Checks run in a fixed order: parse, duplicates, length, required tokens, then separators. Only
  // the first problem is reported.
  if (!seen.count("perangkat") || !seen.count("urut")) {
    return "Format nota harus memuat {perangkat} dan {urut} \xE2\x80\x94 keduanya yang membuat "
           "nomor tidak pernah kembar, juga saat offline";
  }
  // Variable-width tokens must be fenced by a literal containing a separator on each side that has
  // a neighbour, so values cannot run together. For example, "{perangkat}{urut}" fails, while date
  // tokens may touch each other.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].token || !isVariableToken(pieces[i].text)) continue;
    if (i > 0 && !hasSeparator(pieces[i - 1])) {
      return "Beri tanda pisah (- / . _) di antara " + describe(pieces[i - 1]) + " dan " +
             describe(pieces[i]);
    }
    if (i + 1 < pieces.size() && !hasSeparator(pieces[i + 1])) {
      return "Beri tanda pisah (- / . _) di antara " + describe(pieces[i]) + " dan " +
             describe(pieces[i + 1]);
    }
  }
  return std::nullopt;
}

std::string formatNota(const std::optional<std::string>& format, const NotaValues& values) {
  // Nullopt means the default format, which needs no format check.
  if (!format) return composeNota(values.prefix, values.slot, values.counter);
  if (auto problem = notaFormatProblem(format)) throw NotaError("invalid nota format: " + *problem);
  checkValues(values);
  // The format is parsed again here because notaFormatProblem keeps its parse result to itself.
  return render(parse(*format).pieces, values);
}

}  // namespace dravona
