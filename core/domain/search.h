// Ranked search over catalogue rows and customers, on the device. Shopkeepers type names the way
// they say them: without vowels ("brs" for beras), with typos, with pack sizes glued to numbers
// ("air600ml"), by initials, or by a code or barcode. The ranking tolerates those habits and
// still refuses weak partial matches.
//
//   Searcher s({{"Beras Pandan Wangi", "Cap Bunga", "Sembako", "", "899123"}}, CATALOG_FIELDS);
//   auto hits = s.search("brs");              // {{row 0, score ...}}, best first
//   phoneDigits("+62 812-3456-7890");         // "081234567890"
//
// A searcher indexes every row's fields once. A query first rules out, by letter and letter-pair
// signatures, the words and field values that cannot reach a counting match, then scores only
// the rows left with bounded edit distances that stop early; rows can be changed one at a time.
// Scores lie in (0, 1]; a perfect row scores 1. Texts are UTF-8; accents are removed through ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dravona {

// ---- text --------------------------------------------------------------------------------

// Accents decomposed and dropped, lower case, every run of characters other than a-z and 0-9
// made one blank, trimmed.
std::string normalizeText(std::string_view text);
// The normalised text split on blanks; none for an empty text.
std::vector<std::string> tokenize(std::string_view text);
// Words a query carries no meaning in; dropped from queries unless nothing else is left.
extern const std::vector<std::string_view> STOPWORDS;
std::vector<std::string> queryTokens(std::string_view query);
// The word without a, e, i, o, u.
std::string skeleton(std::string_view word);
// "600ml" -> {"600", "ml"}; a word that does not split into two or more pieces gives none.
std::vector<std::string> splitAtDigitBoundaries(std::string_view word);

// ---- distances -----------------------------------------------------------------------------

inline constexpr int EDIT_INFINITY = std::numeric_limits<int>::max();

// Edits a token of n characters may carry: 0 up to 3, 1 up to 5, 2 up to 8, else 3.
int editBudget(size_t n);
// Optimal-string-alignment distance, or EDIT_INFINITY when it exceeds k.
int editDistance(std::string_view a, std::string_view b, int k);
// How far q is from being a prefix of w (0 when it is one), or EDIT_INFINITY beyond k.
int prefixEditDistance(std::string_view q, std::string_view w, int k);
// 0.8 + 0.2 x |a| / |b|.
double lengthShare(std::string_view a, std::string_view b);

// ---- fields and rows -----------------------------------------------------------------------

inline constexpr double PARTIAL_MIN_STRONG = 0.85;
inline constexpr double PARTIAL_PENALTY = 0.55;
inline constexpr double MIN_WORD_QUALITY = 0.5;
inline constexpr double LEAD_BONUS = 0.06;
inline constexpr double COVERAGE_BONUS = 0.04;
inline constexpr double BONUS_CEILING = 1.1648;  // 1.12 x 1.04: a perfect row scores 1
inline constexpr size_t PHONE_MIN_DIGITS = 3;

// One field value as it is searched.
struct IndexedField {
  std::vector<std::string> words;      // tokens, then the pieces of mixed digit/letter tokens
  size_t wordCount = 0;                // tokens only
  std::vector<std::string> skeletons;  // one per word
  std::string joined;                  // tokens without blanks
  std::string initials;                // first letter of each token
  std::vector<uint32_t> wordIds;       // a searcher's numbers for the words (its vocabulary)
};
// Skeletons are left out when not wanted (a field matched only exactly, or by a searcher that
// keeps them per distinct word).
IndexedField indexField(std::string_view value, bool withSkeletons = true);

inline constexpr int NO_WORD = -1;
struct FieldHit {
  double quality = 0;
  int word = NO_WORD;
};

// A query token with what every field match needs of it, computed once per query.
struct QueryToken {
  std::string text;
  std::string skeleton;
  int budget = 0;
  bool hasDigit = false;
};
QueryToken queryToken(std::string_view token);

// Codes and barcodes match whole or by prefix; names tolerate typos, vowels left out, initials.
FieldHit matchExact(const QueryToken& token, const IndexedField& field);
FieldHit matchFuzzy(const QueryToken& token, const IndexedField& field);

enum class FieldMode { FUZZY, EXACT };
struct FieldDef {
  double weight = 1;
  FieldMode mode = FieldMode::FUZZY;
};

// Name, brand, category, code, the units' barcodes joined by blanks.
extern const std::vector<FieldDef> CATALOG_FIELDS;
// Name, e-mail.
extern const std::vector<FieldDef> CUSTOMER_FIELDS;

// The row's score for the query tokens: 0 when it does not match, else in (0, 1].
double scoreRow(const std::vector<QueryToken>& tokens, const std::vector<IndexedField>& fields,
                const std::vector<FieldDef>& defs);

struct SearchHit {
  size_t row = 0;  // index into the rows the searcher was built from
  double score = 0;
};

class Searcher {
 public:
  // rows[i][f] is field f of row i, in the order of `defs`.
  Searcher(const std::vector<std::vector<std::string>>& rows, std::vector<FieldDef> defs);
  // Rows with a score above 0, best first (ties in row order), at most `limit` (0: all). A
  // query without tokens gives every row with score 1, in row order.
  std::vector<SearchHit> search(std::string_view query, size_t limit = 0) const;
  // Rows held, hidden ones included (the next new row's index).
  size_t size() const { return rowCount_; }

  // Changes without re-indexing the other rows: a row's fields replaced (row == size() adds
  // one; the row shows again if hidden), a row left out of every result, and the order equal
  // scores (and a blank query) come out in: rank[row] ascending instead of row order.
  void setRow(size_t row, const std::vector<std::string>& fields);
  void hideRow(size_t row);
  void setTieOrder(std::vector<uint32_t> rank);

  // The letters and digits a word holds, and a hash of its adjacent pairs.
  struct WordSigs {
    uint64_t chars = 0, pairs = 0;
  };

 private:
  // The same of a value's joined form, and the first letters of its words.
  struct ValueSigs {
    uint64_t chars = 0, pairs = 0, firstChars = 0;
    uint64_t initials8 = 0;  // the first eight initials, packed
    uint32_t initialsLen = 0, wordCount = 0;
  };
  struct Posting {
    uint32_t column = 0, value = 0;
  };
  bool valueMayCount(size_t c, uint32_t v, const QueryToken& token, const WordSigs& ts,
                     const std::vector<char>& wordMarked) const;
  // The number of the value in column c, indexing it when new.
  uint32_t valueId(size_t c, const std::string& value);
  bool before(const SearchHit& a, const SearchHit& b) const;

  std::vector<FieldDef> defs_;
  std::vector<std::vector<IndexedField>> columns_;  // distinct values of each field
  std::vector<std::unordered_map<std::string, uint32_t>> valueIds_;
  std::vector<std::vector<ValueSigs>> valueSigs_;
  std::vector<uint32_t> cells_;  // row-major: a value of each column
  std::vector<char> hidden_;
  std::vector<uint32_t> rank_;  // empty: row order
  size_t rowCount_ = 0;
  std::unordered_map<std::string, uint32_t> wordIds_;
  std::vector<std::string> vocab_;  // distinct words of every field
  std::vector<std::string> vocabSkeletons_;
  std::vector<WordSigs> vocabSigs_;
  std::vector<std::vector<Posting>> postings_;  // the fuzzy field values holding each word
};

// ---- plain filters ---------------------------------------------------------------------------

// Digits only; 10 or more starting with 62 get 0 in place of the 62.
std::string phoneDigits(std::string_view text);
// Whether the normalised haystack holds every normalised word of the query (an empty query
// matches everything).
bool containsEveryWord(std::string_view normalizedHaystack, const std::vector<std::string>& words);

}  // namespace dravona
