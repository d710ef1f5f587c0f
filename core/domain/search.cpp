// Ranked search: normalisation, bounded edit distances, field matching and row scores.
#include "core/domain/search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace dravona {

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Lower-cased ASCII letters and digits kept, every other run made one blank, trimmed.
std::string squeezeAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (isAsciiAlnum(c)) {
      if (blank && !out.empty()) out.push_back(' ');
      blank = false;
      out.push_back(static_cast<char>(c));
    } else {
      blank = true;
    }
  }
  return out;
}

// Accents decomposed (NFD) and their combining marks dropped; other characters kept.
std::string withoutAccents(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString decomposed =
      nfd->normalize(icu::UnicodeString::fromUTF8(
                         icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                     status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// One row of the alignment table at a time, kept small for the short words searched; longer
// texts take the heap.
class Rows {
 public:
  explicit Rows(size_t width) {
    if (width <= SMALL) {
      data_ = small_.data();
    } else {
      big_.resize(3 * width);
      data_ = big_.data();
    }
    width_ = width;
  }
  int* row(size_t i) { return data_ + (i % 3) * width_; }

 private:
  static constexpr size_t SMALL = 64;
  std::array<int, 3 * SMALL> small_;
  std::vector<int> big_;
  int* data_ = nullptr;
  size_t width_ = 0;
};

// Fills the optimal-string-alignment table of a against b row by row; calls `last` with the
// final row. Answers false when a whole row exceeds k (the distance already does).
template <typename Last>
bool alignRows(std::string_view a, std::string_view b, int k, Last last) {
  const size_t n = a.size(), m = b.size();
  Rows rows(m + 1);
  int* prev2 = nullptr;
  int* prev = rows.row(0);
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    int* cur = rows.row(i);
    cur[0] = static_cast<int>(i);
    int rowMin = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, prev2[j - 2] + 1);
      }
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    if (rowMin > k) return false;
    prev2 = prev;
    prev = cur;
  }
  last(prev);
  return true;
}

}  // namespace

// ---- text --------------------------------------------------------------------------------

std::string normalizeText(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return squeezeAscii(text);
  return squeezeAscii(withoutAccents(text));
}

std::vector<std::string> tokenize(std::string_view text) {
  std::string norm = normalizeText(text);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < norm.size()) {
    size_t end = norm.find(' ', start);
    if (end == std::string::npos) end = norm.size();
    out.emplace_back(norm.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

const std::vector<std::string_view> STOPWORDS = {
    "buat", "untuk", "utk", "yang", "yg", "dan", "dgn", "dengan", "di", "ke", "itu", "the", "of"};

std::vector<std::string> queryTokens(std::string_view query) {
  std::vector<std::string> all = tokenize(query);
  std::vector<std::string> kept;
  for (const auto& t : all) {
    if (std::find(STOPWORDS.begin(), STOPWORDS.end(), t) == STOPWORDS.end()) kept.push_back(t);
  }
  return kept.empty() ? all : kept;
}

std::string skeleton(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    if (!isVowel(c)) out.push_back(c);
  }
  return out;
}

std::vector<std::string> splitAtDigitBoundaries(std::string_view word) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 1; i <= word.size(); ++i) {
    if (i == word.size() || isDigit(word[i]) != isDigit(word[i - 1])) {
      pieces.emplace_back(word.substr(start, i - start));
      start = i;
    }
  }
  if (pieces.size() < 2) pieces.clear();
  return pieces;
}

// ---- distances -----------------------------------------------------------------------------

int editBudget(size_t n) {
  if (n <= 3) return 0;
  if (n <= 5) return 1;
  if (n <= 8) return 2;
  return 3;
}

int editDistance(std::string_view a, std::string_view b, int k) {
  if (a == b) return 0;
  size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (k < 0 || diff > static_cast<size_t>(k)) return EDIT_INFINITY;
  int d = EDIT_INFINITY;
  alignRows(a, b, k, [&](const int* last) { d = last[b.size()]; });
  return d <= k ? d : EDIT_INFINITY;
}

int prefixEditDistance(std::string_view q, std::string_view w, int k) {
  if (startsWith(w, q)) return 0;
  if (k < 0 || (q.size() > w.size() && q.size() - w.size() > static_cast<size_t>(k))) {
    return EDIT_INFINITY;
  }
  size_t limit = std::min(w.size(), q.size() + static_cast<size_t>(k));
  size_t from = std::max<size_t>(1, q.size() > static_cast<size_t>(k) ? q.size() - k : 1);
  int best = EDIT_INFINITY;
  alignRows(q, w.substr(0, limit), k, [&](const int* last) {
    for (size_t j = from; j <= limit; ++j) best = std::min(best, last[j]);
  });
  return best <= k ? best : EDIT_INFINITY;
}

double lengthShare(std::string_view a, std::string_view b) {
  if (b.empty()) return 0.8;
  return 0.8 + 0.2 * static_cast<double>(a.size()) / static_cast<double>(b.size());
}

// ---- fields ----------------------------------------------------------------------------------

IndexedField indexField(std::string_view value, bool withSkeletons) {
  IndexedField f;
  f.words = tokenize(value);
  f.wordCount = f.words.size();
  const size_t tokens = f.wordCount;
  for (size_t i = 0; i < tokens; ++i) {
    const std::string& t = f.words[i];
    f.joined += t;
    f.initials.push_back(t[0]);
  }
  for (size_t i = 0; i < tokens; ++i) {
    bool digit = false, letter = false;
    for (char c : f.words[i]) (isDigit(c) ? digit : letter) = true;
    if (!digit || !letter) continue;
    for (auto& piece : splitAtDigitBoundaries(f.words[i])) f.words.push_back(std::move(piece));
  }
  if (!withSkeletons) return f;
  f.skeletons.reserve(f.words.size());
  for (const auto& w : f.words) f.skeletons.push_back(skeleton(w));
  return f;
}

QueryToken queryToken(std::string_view token) {
  QueryToken q;
  q.text = std::string(token);
  q.skeleton = skeleton(token);
  q.budget = editBudget(token.size());
  q.hasDigit = std::any_of(token.begin(), token.end(), isDigit);
  return q;
}

FieldHit matchExact(const QueryToken& token, const IndexedField& field) {
  const std::string& t = token.text;
  if (field.joined == t) return {1, 0};
  for (size_t i = 0; i < field.words.size(); ++i) {
    if (field.words[i] == t) return {1, static_cast<int>(i)};
  }
  for (size_t i = 0; i < field.words.size(); ++i) {
    if (startsWith(field.words[i], t)) {
      return {0.9 * lengthShare(t, field.words[i]), static_cast<int>(i)};
    }
  }
  return {};
}

namespace {

// The three per-word offers of a fuzzy match, computed straight from the strings.
struct WordOffers {
  // Step 1: equal (1), a prefix, or inside the word; 0 when none.
  static double contains(const QueryToken& token, std::string_view w) {
    const std::string& t = token.text;
    if (w == t) return 1;
    if (startsWith(w, t)) return 0.92 * lengthShare(t, w);
    if (t.size() >= 3 && w.find(t) != std::string_view::npos) return 0.78;
    return 0;
  }
  // Step 3: the better of the edit and the prefix distance offers (the same word either way).
  static double typo(const QueryToken& token, std::string_view w) {
    double q = 0;
    int d = editDistance(token.text, w, token.budget);
    if (d != EDIT_INFINITY) q = 0.88 - 0.13 * d;
    int p = prefixEditDistance(token.text, w, token.budget);
    if (p != EDIT_INFINITY && p > 0) q = std::max(q, 0.8 - 0.13 * p);
    return q;
  }
  // Step 4: the word's skeleton against a token without vowels.
  static double vowelless(const QueryToken& token, std::string_view ws) {
    const std::string& ts = token.skeleton;
    if (ws == ts) return 0.76;
    if (startsWith(ws, ts)) return 0.68 * lengthShare(ts, ws);
    return 0;
  }
};

struct DirectOffers {
  const QueryToken& token;
  const IndexedField& field;
  double contains(size_t i) { return WordOffers::contains(token, field.words[i]); }
  double typo(size_t i) { return WordOffers::typo(token, field.words[i]); }
  double vowelless(size_t i) { return WordOffers::vowelless(token, field.skeletons[i]); }
};

// The same offers for a searcher's field, whose skeletons are kept once per distinct word.
struct VocabOffers {
  const QueryToken& token;
  const IndexedField& field;
  const std::vector<std::string>& skeletons;
  double contains(size_t i) { return WordOffers::contains(token, field.words[i]); }
  double typo(size_t i) { return WordOffers::typo(token, field.words[i]); }
  double vowelless(size_t i) { return WordOffers::vowelless(token, skeletons[field.wordIds[i]]); }
};

// The fuzzy match in the order of its steps; `offers` answers the per-word offers.
template <typename Offers>
FieldHit fuzzyMatch(const QueryToken& token, const IndexedField& field, Offers& offers) {
  const std::string& t = token.text;
  const int k = token.budget;
  const size_t n = field.words.size();
  FieldHit best;
  auto offer = [&](double q, int word) {
    if (q > best.quality) best = {q, word};
  };
  for (size_t i = 0; i < n; ++i) {
    double q = offers.contains(i);
    if (q == 1) return {1, static_cast<int>(i)};
    offer(q, static_cast<int>(i));
  }
  if (best.quality >= 0.9) return best;
  if (k > 0) {
    for (size_t i = 0; i < n; ++i) offer(offers.typo(i), static_cast<int>(i));
  }
  if (token.skeleton.size() >= 2 && token.skeleton.size() == t.size()) {
    for (size_t i = 0; i < n; ++i) offer(offers.vowelless(i), static_cast<int>(i));
  }
  if (t.size() >= 2 && n >= 2 && startsWith(field.initials, t)) {
    offer(t.size() == n ? 0.7 : 0.6, NO_WORD);
  }
  if (t.size() >= 3 && !field.joined.empty()) {
    if (startsWith(field.joined, t)) {
      offer(0.74, NO_WORD);
    } else if (field.joined.find(t) != std::string::npos) {
      offer(0.66, NO_WORD);
    } else if (k > 0 && t.size() >= 5) {
      int p = prefixEditDistance(t, field.joined, k);
      if (p != EDIT_INFINITY) offer(0.66 - 0.13 * p, NO_WORD);
    }
  }
  return best;
}

}  // namespace

FieldHit matchFuzzy(const QueryToken& token, const IndexedField& field) {
  DirectOffers offers{token, field};
  return fuzzyMatch(token, field, offers);
}

const std::vector<FieldDef> CATALOG_FIELDS = {{1, FieldMode::FUZZY},
                                              {0.85, FieldMode::FUZZY},
                                              {0.7, FieldMode::FUZZY},
                                              {1, FieldMode::EXACT},
                                              {1, FieldMode::EXACT}};
const std::vector<FieldDef> CUSTOMER_FIELDS = {{1, FieldMode::FUZZY}, {0.6, FieldMode::FUZZY}};

namespace {

// The row score; `hit(t, f)` answers token t's match in field f, `words(f)` the field's words.
template <typename Hit, typename Words>
double scoreWith(const std::vector<QueryToken>& tokens, size_t fieldCount,
                 const std::vector<FieldDef>& defs, Hit hit, Words wordsOf, size_t nameWords) {
  if (tokens.empty()) return 0;
  double sum = 0, strongestFuzzy = 0;
  size_t matched = 0, leadHits = 0;
  bool digitMissed = false;
  for (size_t t = 0; t < tokens.size(); ++t) {
    double best = 0;
    int bestField = -1, bestWord = NO_WORD;
    for (size_t f = 0; f < fieldCount && f < defs.size(); ++f) {
      if (wordsOf(f) == 0) continue;
      FieldHit h = hit(t, f);
      double q = h.quality * defs[f].weight;
      if (q > best) {
        best = q;
        bestField = static_cast<int>(f);
        bestWord = h.word;
      }
    }
    if (best < MIN_WORD_QUALITY) {
      if (tokens[t].hasDigit) digitMissed = true;
      continue;
    }
    sum += best;
    ++matched;
    if (defs[bestField].mode != FieldMode::EXACT) strongestFuzzy = std::max(strongestFuzzy, best);
    if (bestField == 0 && bestWord == 0) ++leadHits;
  }
  const size_t n = tokens.size();
  if (matched == 0) return 0;
  bool partial = matched < n;
  if (partial && (digitMissed || matched * 2 < n || strongestFuzzy < PARTIAL_MIN_STRONG)) return 0;
  double score = sum / static_cast<double>(n);
  if (leadHits > 0) score *= 1 + LEAD_BONUS * static_cast<double>(std::min<size_t>(leadHits, 2));
  if (nameWords > 0) {
    double coverage = std::min(1.0, static_cast<double>(matched) / static_cast<double>(nameWords));
    score *= 1 + COVERAGE_BONUS * coverage;
  }
  if (partial) score *= PARTIAL_PENALTY;
  return std::min(1.0, score / BONUS_CEILING);
}

FieldHit matchIn(const QueryToken& token, const IndexedField& field, FieldMode mode) {
  return mode == FieldMode::EXACT ? matchExact(token, field) : matchFuzzy(token, field);
}

}  // namespace

double scoreRow(const std::vector<QueryToken>& tokens, const std::vector<IndexedField>& fields,
                const std::vector<FieldDef>& defs) {
  return scoreWith(
      tokens, fields.size(), defs,
      [&](size_t t, size_t f) { return matchIn(tokens[t], fields[f], defs[f].mode); },
      [&](size_t f) { return fields[f].words.size(); }, fields.empty() ? 0 : fields[0].wordCount);
}

// ---- the searcher ----------------------------------------------------------------------------
//
// Rows repeat their brands, categories and words ("minyak", "goreng", "1kg"), so the searcher
// keeps each distinct field value once per column and each distinct word once; a query works
// out a token's offers per distinct word and its match per distinct field value only once.

namespace {

// Which letters and digits a text holds, and a hash of its adjacent pairs: a query word missing
// from a text shows in them without comparing the strings.
uint64_t charBit(char c) {
  return uint64_t{1} << (c >= 'a' && c <= 'z'   ? c - 'a'
                         : c >= '0' && c <= '9' ? 26 + (c - '0')
                                                : 63);
}

uint64_t charsOf(std::string_view s) {
  uint64_t m = 0;
  for (char c : s) m |= charBit(c);
  return m;
}

uint64_t pairsOf(std::string_view s) {
  uint64_t m = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    m |= uint64_t{1} << ((static_cast<unsigned char>(s[i - 1]) * 31u +
                          static_cast<unsigned char>(s[i])) &
                         63u);
  }
  return m;
}

// Whether at most k of the wanted bits are absent (each absent letter costs an edit).
bool missingAtMost(uint64_t wanted, uint64_t present, int k) {
  uint64_t x = wanted & ~present;
  for (int i = 0; i < k && x; ++i) x &= x - 1;
  return x == 0;
}

// The first (up to) eight characters, packed.
uint64_t head8(std::string_view s) {
  uint64_t m = 0;
  for (size_t i = 0; i < s.size() && i < 8; ++i) {
    m |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  }
  return m;
}

// The query token's signatures, once per query.
struct TokenSigs {
  uint64_t chars = 0, pairs = 0;
  bool vowelless = false;  // step 4 of the fuzzy match applies
};

TokenSigs sigsOf(const QueryToken& t) {
  return {charsOf(t.text), pairsOf(t.text),
          t.skeleton.size() >= 2 && t.skeleton.size() == t.text.size()};
}

// Whether one of the word's fuzzy offers reaches MIN_WORD_QUALITY. The signatures rule out the
// words an offer cannot come from (a substring needs every pair; each letter of the token the
// word lacks costs an edit); the offers of the rest are computed as the match computes them.
bool wordMayCount(const QueryToken& token, const TokenSigs& ts, std::string_view w,
                  std::string_view ws, const Searcher::WordSigs& sig) {
  const std::string& t = token.text;
  double best = 0;
  if (w.size() >= t.size() && (w[0] == t[0] || (t.size() >= 3 && (ts.pairs & ~sig.pairs) == 0))) {
    best = WordOffers::contains(token, w);
  }
  const int k = token.budget;
  if (k > 0 && w.size() + static_cast<size_t>(k) >= t.size() &&
      missingAtMost(ts.chars, sig.chars, k)) {
    best = std::max(best, WordOffers::typo(token, w));
  }
  if (ts.vowelless && ws.size() >= token.skeleton.size() && ws[0] == token.skeleton[0]) {
    best = std::max(best, WordOffers::vowelless(token, ws));
  }
  return best >= MIN_WORD_QUALITY;
}

}  // namespace

Searcher::Searcher(const std::vector<std::vector<std::string>>& rows, std::vector<FieldDef> defs)
    : defs_(std::move(defs)),
      columns_(defs_.size()),
      valueIds_(defs_.size()),
      valueSigs_(defs_.size()) {
  cells_.reserve(rows.size() * defs_.size());
  hidden_.reserve(rows.size());
  for (const auto& row : rows) setRow(rowCount_, row);
}

uint32_t Searcher::valueId(size_t c, const std::string& value) {
  auto [it, fresh] = valueIds_[c].emplace(value, static_cast<uint32_t>(columns_[c].size()));
  if (!fresh) return it->second;
  // Exact-mode fields match on their own strings: no skeletons, no vocabulary.
  bool fuzzy = defs_[c].mode == FieldMode::FUZZY;
  IndexedField f = indexField(value, false);
  for (size_t i = 0; fuzzy && i < f.words.size(); ++i) {
    auto [v, added] = wordIds_.emplace(f.words[i], static_cast<uint32_t>(vocab_.size()));
    if (added) {
      vocab_.push_back(f.words[i]);
      vocabSkeletons_.push_back(skeleton(f.words[i]));
      vocabSigs_.push_back({charsOf(f.words[i]), pairsOf(f.words[i])});
      postings_.emplace_back();
    }
    f.wordIds.push_back(v->second);
  }
  ValueSigs sig{charsOf(f.joined),
                pairsOf(f.joined),
                0,
                head8(f.initials),
                static_cast<uint32_t>(f.initials.size()),
                static_cast<uint32_t>(f.words.size())};
  for (const auto& w : f.words) sig.firstChars |= charBit(w[0]);
  valueSigs_[c].push_back(sig);
  for (uint32_t w : f.wordIds) postings_[w].push_back({static_cast<uint32_t>(c), it->second});
  columns_[c].push_back(std::move(f));
  return it->second;
}

void Searcher::setRow(size_t row, const std::vector<std::string>& fields) {
  const size_t nf = defs_.size();
  if (row > rowCount_) throw std::out_of_range("Searcher::setRow past the end");
  if (row == rowCount_) {
    cells_.resize(cells_.size() + nf);
    hidden_.push_back(0);
    if (!rank_.empty()) rank_.push_back(static_cast<uint32_t>(row));
    ++rowCount_;
  }
  static const std::string blank;
  for (size_t c = 0; c < nf; ++c)
    cells_[row * nf + c] = valueId(c, c < fields.size() ? fields[c] : blank);
  hidden_[row] = 0;
}

void Searcher::hideRow(size_t row) {
  if (row < rowCount_) hidden_[row] = 1;
}

void Searcher::setTieOrder(std::vector<uint32_t> rank) {
  if (!rank.empty() && rank.size() != rowCount_) {
    throw std::invalid_argument("Searcher::setTieOrder needs a rank for every row");
  }
  rank_ = std::move(rank);
}

bool Searcher::before(const SearchHit& a, const SearchHit& b) const {
  if (a.score != b.score) return a.score > b.score;
  return rank_.empty() ? a.row < b.row : rank_[a.row] < rank_[b.row];
}

// Whether the field value's match for the token may reach MIN_WORD_QUALITY (before its field's
// weight): one of its words may, or its initials or joined form may. A value this rules out
// scores below the threshold, which counts as no match at all.
bool Searcher::valueMayCount(size_t c, uint32_t v, const QueryToken& token, const WordSigs& ts,
                             const std::vector<char>& wordMarked) const {
  const ValueSigs& sig = valueSigs_[c][v];
  const std::string& t = token.text;
  if (defs_[c].mode == FieldMode::EXACT) {
    // Equal to the joined form or a word, or a word's prefix: a word begins with t[0].
    return (sig.firstChars & charBit(t[0])) != 0;
  }
  if (wordMarked[v]) return true;
  if (t.size() >= 2 && sig.wordCount >= 2 && sig.initialsLen >= t.size()) {
    const size_t n = std::min<size_t>(t.size(), 8);
    const uint64_t mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    if ((sig.initials8 & mask) == head8(t) &&
        (t.size() <= 8 || columns_[c][v].initials.compare(0, t.size(), t) == 0)) {
      return true;
    }
  }
  if (t.size() >= 3 && sig.chars != 0) {
    if ((ts.pairs & ~sig.pairs) == 0) return true;  // a prefix of, or inside, the joined form
    // The joined form's typo offer counts only within one edit of its first |t| + budget
    // letters.
    if (token.budget > 0 && t.size() >= 5 && missingAtMost(ts.chars, sig.chars, 1)) {
      const std::string& joined = columns_[c][v].joined;
      const size_t head = std::min(joined.size(), t.size() + static_cast<size_t>(token.budget));
      if (missingAtMost(ts.chars, charsOf(std::string_view(joined).substr(0, head)), 1)) {
        return true;
      }
    }
  }
  return false;
}

std::vector<SearchHit> Searcher::search(std::string_view query, size_t limit) const {
  std::vector<SearchHit> hits;
  std::vector<std::string> words = queryTokens(query);
  if (words.empty()) {
    for (size_t i = 0; i < rowCount_; ++i) {
      if (!hidden_[i]) hits.push_back({i, 1});
    }
    if (!rank_.empty()) {
      std::sort(hits.begin(), hits.end(),
                [&](const SearchHit& a, const SearchHit& b) { return before(a, b); });
    }
    if (limit && hits.size() > limit) hits.resize(limit);
    return hits;
  }
  std::vector<QueryToken> tokens;
  for (const auto& w : words) tokens.push_back(queryToken(w));
  const size_t nt = tokens.size(), nf = defs_.size();

  // Per token and column: the values whose match counts, numbered from 1 into `matches` (0:
  // does not count); per column, the values that count for any token.
  std::vector<std::vector<uint32_t>> counting(nt * nf);
  std::vector<std::vector<FieldHit>> matches(nt * nf);
  std::vector<std::vector<char>> anyCounts(nf);
  for (size_t c = 0; c < nf; ++c) anyCounts[c].assign(columns_[c].size(), 0);
  std::vector<std::vector<char>> wordMarked(nf);  // a value holds a word that may count
  for (size_t t = 0; t < nt; ++t) {
    const QueryToken& token = tokens[t];
    const TokenSigs ts = sigsOf(token);
    for (size_t c = 0; c < nf; ++c) wordMarked[c].assign(columns_[c].size(), 0);
    for (size_t w = 0; w < vocab_.size(); ++w) {
      if (!wordMayCount(token, ts, vocab_[w], vocabSkeletons_[w], vocabSigs_[w])) continue;
      for (const auto& [c, v] : postings_[w]) wordMarked[c][v] = 1;
    }
    for (size_t c = 0; c < nf; ++c) {
      std::vector<uint32_t>& index = counting[t * nf + c];
      std::vector<FieldHit>& found = matches[t * nf + c];
      index.assign(columns_[c].size(), 0);
      for (uint32_t v = 0; v < columns_[c].size(); ++v) {
        if (!valueMayCount(c, v, token, {ts.chars, ts.pairs}, wordMarked[c])) continue;
        const IndexedField& field = columns_[c][v];
        FieldHit h;
        if (defs_[c].mode == FieldMode::EXACT) {
          h = matchExact(token, field);
        } else {
          VocabOffers offers{token, field, vocabSkeletons_};
          h = fuzzyMatch(token, field, offers);
        }
        // Below the threshold a match counts as none at all.
        if (h.quality * defs_[c].weight < MIN_WORD_QUALITY) continue;
        found.push_back(h);
        index[v] = static_cast<uint32_t>(found.size());
        anyCounts[c][v] = 1;
      }
    }
  }
  auto hitOf = [&](const uint32_t* cells, size_t t, size_t f) -> FieldHit {
    const size_t slot = t * nf + f;
    const uint32_t i = counting[slot][cells[f]];
    return i ? matches[slot][i - 1] : FieldHit{};
  };
  for (size_t r = 0; r < rowCount_; ++r) {
    if (hidden_[r]) continue;
    const uint32_t* cells = &cells_[r * nf];
    bool any = false;
    for (size_t c = 0; c < nf && !any; ++c) any = anyCounts[c][cells[c]];
    if (!any) continue;  // no token can count in this row: it scores 0
    auto hit = [&](size_t t, size_t f) { return hitOf(cells, t, f); };
    auto wordsOf = [&](size_t f) { return columns_[f][cells[f]].words.size(); };
    size_t nameWords = nf ? columns_[0][cells[0]].wordCount : 0;
    double s = scoreWith(tokens, nf, defs_, hit, wordsOf, nameWords);
    if (s > 0) hits.push_back({r, s});
  }
  std::sort(hits.begin(), hits.end(),
            [&](const SearchHit& a, const SearchHit& b) { return before(a, b); });
  if (limit && hits.size() > limit) hits.resize(limit);
  return hits;
}

// ---- plain filters ---------------------------------------------------------------------------

std::string phoneDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (isDigit(c)) digits.push_back(c);
  }
  if (digits.size() >= 10 && startsWith(digits, "62")) digits.replace(0, 2, "0");
  return digits;
}

bool containsEveryWord(std::string_view normalizedHaystack, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return normalizedHaystack.find(w) != std::string_view::npos;
  });
}

}  // namespace dravona
