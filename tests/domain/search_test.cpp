// Ranked search: normalisation, the bounded distances, field matching and the ranking of a small
// catalogue written the way shopkeepers type.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "core/domain/search.h"

using namespace dravona;

namespace {

TEST(SearchText, NormalisesAccentsCaseAndPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{
           {"Café  Crème", "cafe creme"},
           {"  AIR-Mineral/600ml!! ", "air mineral 600ml"},
           {"Ñasi Goréng\xC2\xA0Spésial", "nasi goreng spesial"},
           {"\xE2\x80\x94\xE2\x80\x94", ""},
           {"", ""},
       }) {
    EXPECT_EQ(normalizeText(c.in), c.out) << c.in;
  }
}

TEST(SearchText, TokensStopWordsAndPieces) {
  EXPECT_EQ(tokenize(""), std::vector<std::string>{});
  EXPECT_EQ(queryTokens("gula buat kopi"), (std::vector<std::string>{"gula", "kopi"}));
  // Only stop words: they are the tokens.
  EXPECT_EQ(queryTokens("yang dan"), (std::vector<std::string>{"yang", "dan"}));
  EXPECT_EQ(splitAtDigitBoundaries("600ml"), (std::vector<std::string>{"600", "ml"}));
  EXPECT_EQ(splitAtDigitBoundaries("a1b2"), (std::vector<std::string>{"a", "1", "b", "2"}));
  EXPECT_TRUE(splitAtDigitBoundaries("beras").empty());
  EXPECT_EQ(skeleton("beras"), "brs");

  IndexedField f = indexField("Air Mineral 600ml");
  EXPECT_EQ(f.words, (std::vector<std::string>{"air", "mineral", "600ml", "600", "ml"}));
  EXPECT_EQ(f.wordCount, 3u);
  EXPECT_EQ(f.joined, "airmineral600ml");
  EXPECT_EQ(f.initials, "am6");
  EXPECT_EQ(f.skeletons[1], "mnrl");
}

TEST(SearchDistance, EditBudgetAndDistances) {
  for (auto [n, k] : std::vector<std::pair<size_t, int>>{
           {0, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 3}, {20, 3}}) {
    EXPECT_EQ(editBudget(n), k) << n;
  }
  const int INF = EDIT_INFINITY;
  struct Case {
    const char* a;
    const char* b;
    int k;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {"beras", "beras", 0, 0},
           {"beras", "bears", 1, 1},      // adjacent transposition costs one
           {"beras", "berass", 1, 1},     // insertion
           {"beras", "bras", 1, 1},       // deletion
           {"kopi", "kapi", 1, 1},        // substitution
           {"gula", "gulaaa", 1, INF},    // lengths differ by more than k
           {"abcdef", "abcxyz", 2, INF},  // three edits over a budget of two
           {"minyak", "minayk", 2, 1},
           {"ca", "abc", 3, 3},  // OSA, not the unrestricted distance (2)
           {"", "abc", 3, 3},
       }) {
    EXPECT_EQ(editDistance(c.a, c.b, c.k), c.want) << c.a << " / " << c.b;
  }
  for (const Case& c : std::vector<Case>{
           {"ber", "beras", 0, 0},     // a true prefix
           {"bras", "beras", 1, 1},    // one insertion from "beras"' start
           {"brs", "beras", 0, INF},   // no budget for the missing vowels
           {"indomie", "in", 2, INF},  // longer than the word by more than k
           {"mnyak", "minyak goreng", 1, 1},
           {"gla", "gula pasir", 1, 1},
           {"xyz", "gula", 1, INF},
       }) {
    EXPECT_EQ(prefixEditDistance(c.a, c.b, c.k), c.want) << c.a << " / " << c.b;
  }
}

TEST(SearchMatch, ExactFieldsMatchWholeOrPrefix) {
  IndexedField code = indexField("BRS-001 899123");
  EXPECT_DOUBLE_EQ(matchExact(queryToken("brs001"), code).quality, 0);
  EXPECT_DOUBLE_EQ(matchExact(queryToken("899123"), code).quality, 1);
  EXPECT_EQ(matchExact(queryToken("899123"), code).word, 2);
  EXPECT_DOUBLE_EQ(matchExact(queryToken("8991"), code).quality, 0.9 * (0.8 + 0.2 * 4 / 6));
  EXPECT_DOUBLE_EQ(matchExact(queryToken("brs001899123"), code).quality, 1);  // joined
  EXPECT_DOUBLE_EQ(matchExact(queryToken("123"), code).quality, 0);           // no infix
}

TEST(SearchMatch, FuzzyQualities) {
  struct Case {
    const char* token;
    const char* field;
    double quality;
    int word;
  };
  for (const Case& c : std::vector<Case>{
           {"beras", "Beras Pandan Wangi", 1, 0},
           {"pan", "Beras Pandan Wangi", 0.92 * (0.8 + 0.2 * 3 / 6.0), 1},
           {"ndan", "Beras Pandan Wangi", 0.78, 1},
           {"bears", "Beras Pandan Wangi", 0.88 - 0.13, 0},  // one transposition
           {"pandn", "Beras Pandan Wangi", 0.88 - 0.13, 1},
           {"brs", "Beras Pandan Wangi", 0.76, 0},  // skeleton
           {"pnd", "Beras Pandan Wangi", 0.68 * (0.8 + 0.2 * 3 / 4.0), 1},
           {"bpw", "Beras Pandan Wangi", 0.7, NO_WORD},  // initials, every word
           {"bp", "Beras Pandan Wangi", 0.6, NO_WORD},
           {"raspan", "Beras Pandan Wangi", 0.66, NO_WORD},   // inside the joined form
           {"beraspa", "Beras Pandan Wangi", 0.74, NO_WORD},  // the joined form begins so
           {"xq", "Beras Pandan Wangi", 0, NO_WORD},
       }) {
    FieldHit h = matchFuzzy(queryToken(c.token), indexField(c.field));
    EXPECT_NEAR(h.quality, c.quality, 1e-12) << c.token;
    EXPECT_EQ(h.word, c.word) << c.token;
  }
}

// The catalogue: name, brand, category, code, barcodes.
std::vector<std::vector<std::string>> catalogue() {
  return {
      {"Beras Pandan Wangi", "Cap Bunga", "Sembako", "BRS01", "8991001"},
      {"Air Mineral 600ml", "Segar", "Minuman", "", "8992002 8992003"},
      {"Minyak Goreng 1L", "Bimoli", "Sembako", "", ""},
      {"Teh Gula Batu", "Sosro", "Minuman", "", ""},
      {"Gula Batu Kuning", "", "Sembako", "", ""},
      {"Sabun Mandi", "Lifebuoy", "Kebersihan", "", ""},
      {"Kopi Susu Gula Aren", "Kapal Api", "Minuman", "", ""},
  };
}

std::vector<size_t> rowsOf(const std::vector<SearchHit>& hits) {
  std::vector<size_t> out;
  for (const auto& h : hits) out.push_back(h.row);
  return out;
}

TEST(SearchRank, ShopkeeperQueries) {
  Searcher s(catalogue(), CATALOG_FIELDS);
  struct Case {
    const char* query;
    std::vector<size_t> rows;
  };
  for (const Case& c : std::vector<Case>{
           {"brs", {0}},              // vowels left out
           {"mineral 600", {1}},      // a piece split off "600ml"
           {"mineral600ml", {1}},     // inside the joined form
           {"minyak 2l", {}},         // a digit token missed: no half matches
           {"gula batu", {4, 3, 6}},  // the one that begins with "gula" first
           {"8992003", {1}},          // a second unit's barcode
           {"sabun kopi teh", {}},    // one of three tokens
           {"yang dan", {0}},         // stop words alone still search: "pandan", "wangi"
       }) {
    EXPECT_EQ(rowsOf(s.search(c.query)), c.rows) << c.query;
  }
  EXPECT_EQ(s.search("").size(), 7u);
  EXPECT_EQ(s.search("  ", 2).size(), 2u);
  EXPECT_EQ(s.search("gula", 1).size(), 1u);
}

TEST(SearchRank, ScoreOfAPerfectRowIsOneAndNeverMore) {
  // Two tokens on the name's first word: every bonus at its largest.
  Searcher s({{"Gula", "", "", "", ""}}, CATALOG_FIELDS);
  auto hits = s.search("gula gula");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].score, 1.0, 1e-12);

  // Random rows and queries built from their own words: every score stays in (0, 1].
  std::mt19937 rng(7);
  const char* words[] = {"gula", "pasir", "beras", "kopi", "susu", "600ml", "1l", "teh", "aren"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 200; ++i) {
    std::string name, brand;
    for (int w = 0; w < 1 + int(rng() % 4); ++w) name += std::string(words[rng() % 9]) + " ";
    brand = words[rng() % 9];
    rows.push_back({name, brand, words[rng() % 9], words[rng() % 9], ""});
  }
  Searcher many(rows, CATALOG_FIELDS);
  std::vector<std::vector<IndexedField>> indexed;
  for (const auto& r : rows) {
    std::vector<IndexedField> fields;
    for (const auto& v : r) fields.push_back(indexField(v));
    indexed.push_back(fields);
  }
  const char* typos[] = {"gla", "prs", "bers", "kpi", "600", "ml", "susuu", "aern"};
  for (int q = 0; q < 100; ++q) {
    std::string query;
    for (int w = 0; w < 1 + int(rng() % 3); ++w) {
      query += std::string(rng() % 2 ? words[rng() % 9] : typos[rng() % 8]) + " ";
    }
    std::vector<QueryToken> tokens;
    for (const auto& t : queryTokens(query)) tokens.push_back(queryToken(t));
    std::vector<double> direct(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      direct[i] = scoreRow(tokens, indexed[i], CATALOG_FIELDS);
    size_t found = 0;
    for (const auto& h : many.search(query)) {
      EXPECT_GT(h.score, 0);
      EXPECT_LE(h.score, 1.0) << query;
      // The searcher's shared work gives each row the score it has on its own.
      EXPECT_DOUBLE_EQ(h.score, direct[h.row]) << query;
      ++found;
    }
    EXPECT_EQ(found,
              size_t(std::count_if(direct.begin(), direct.end(), [](double d) { return d > 0; })));
  }
}

// Queries made from the rows' own words the way people mistype them (a letter dropped, doubled or
// swapped, vowels left out, words run together, initials, a piece of a word, a word spanning a
// blank): the searcher, which skips words and values that cannot count, scores every row exactly
// as scoring the row alone does.
TEST(SearchRank, SkippingWhatCannotCountLosesNoRow) {
  std::mt19937 rng(23);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* words[] = {"minyak", "goreng", "beras", "pandan",  "wangi", "kopi", "bubuk",
                         "susu",   "kental", "manis", "sampo",   "air",   "2l",   "600ml",
                         "1kg",    "isi",    "10",    "sachet",  "gula",  "aren", "kapal",
                         "api",    "merek7", "kd12",  "8991001", "cap",   "bunga"};
  const size_t nw = std::size(words);
  auto phrase = [&](size_t most) {
    std::string out;
    for (size_t w = 0, n = 1 + pick(most); w < n; ++w) out += std::string(words[pick(nw)]) + " ";
    return out;
  };
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({phrase(4), pick(3) ? phrase(2) : "", phrase(1),
                    pick(2) ? "KD" + std::to_string(pick(40)) : "",
                    pick(2) ? "89910" + std::to_string(pick(100)) : ""});
  }
  auto mistype = [&](std::string w) {
    switch (pick(8)) {
      case 0:
        if (w.size() > 1) w.erase(pick(w.size()), 1);
        break;
      case 1:
        w.insert(pick(w.size()), 1, w[pick(w.size())]);
        break;
      case 2:
        if (w.size() > 1) {
          size_t i = pick(w.size() - 1);
          std::swap(w[i], w[i + 1]);
        }
        break;
      case 3:
        w = skeleton(w);
        break;
      case 4:
        w = w.substr(0, 1 + pick(w.size()));
        break;
      case 5:
        w = w.substr(pick(w.size()));
        break;
      default:
        break;
    }
    return w;
  };
  Searcher s(rows, CATALOG_FIELDS);
  std::vector<std::vector<IndexedField>> indexed;
  for (const auto& r : rows) {
    std::vector<IndexedField> fields;
    for (const auto& v : r) fields.push_back(indexField(v));
    indexed.push_back(fields);
  }
  for (int q = 0; q < 400; ++q) {
    const auto& row = rows[pick(rows.size())];
    std::vector<std::string> own = tokenize(row[0] + " " + row[1]);
    std::string query;
    for (size_t t = 0, n = 1 + pick(3); t < n; ++t) {
      const std::string& w = own[pick(own.size())];
      switch (pick(4)) {
        case 0:  // words run together, or the tail of one and the head of the next
          query += w + own[pick(own.size())].substr(0, 3);
          break;
        case 1: {  // initials
          for (const auto& o : own) query += o[0];
          break;
        }
        default:
          query += mistype(w);
      }
      query += " ";
    }
    std::vector<QueryToken> tokens;
    for (const auto& t : queryTokens(query)) tokens.push_back(queryToken(t));
    std::vector<double> direct(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      direct[i] = scoreRow(tokens, indexed[i], CATALOG_FIELDS);
    std::vector<double> searched(rows.size(), 0);
    for (const auto& h : s.search(query)) searched[h.row] = h.score;
    for (size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(searched[i], direct[i]) << query << " row " << i;
  }
}

// Rows replaced, added and hidden one at a time, with a tie order of their own, answer as a
// searcher built afresh from the visible rows in that order.
TEST(SearchRank, RowChangesAnswerAsAFreshSearcher) {
  std::mt19937 rng(5);
  const char* names[] = {"Kopi Bubuk",     "Kopi Susu", "Gula Aren",
                         "Gula Pasir 1kg", "Teh Celup", "Air Mineral 600ml"};
  auto row = [&] { return std::vector<std::string>{names[rng() % 6], "", "", "", ""}; };
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(row());
  Searcher kept(rows, CATALOG_FIELDS);
  std::vector<bool> hidden(rows.size(), false);
  for (int round = 0; round < 50; ++round) {
    size_t r = rng() % (rows.size() + 1);
    if (r == rows.size() || rng() % 3) {
      if (r == rows.size()) {
        rows.push_back(row());
        hidden.push_back(false);
      } else {
        rows[r] = row();
        hidden[r] = false;
      }
      kept.setRow(r, rows[r]);
    } else {
      hidden[r] = true;
      kept.hideRow(r);
    }
    std::vector<uint32_t> rank(rows.size());
    std::iota(rank.begin(), rank.end(), 0);
    std::shuffle(rank.begin(), rank.end(), rng);
    kept.setTieOrder(rank);
    // The fresh searcher holds the visible rows in rank order.
    std::vector<size_t> byRank;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!hidden[i]) byRank.push_back(i);
    }
    std::sort(byRank.begin(), byRank.end(), [&](size_t a, size_t b) { return rank[a] < rank[b]; });
    std::vector<std::vector<std::string>> visible;
    for (size_t i : byRank) visible.push_back(rows[i]);
    Searcher fresh(visible, CATALOG_FIELDS);
    for (const char* q : {"", "kopi", "gula 1kg", "gla", "600", "ks"}) {
      auto a = kept.search(q);
      auto b = fresh.search(q);
      ASSERT_EQ(a.size(), b.size()) << q;
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].row, byRank[b[i].row]) << q;
        EXPECT_EQ(a[i].score, b[i].score) << q;
      }
    }
  }
}

TEST(SearchRank, EqualScoresKeepRowOrder) {
  Searcher s({{"Kopi A", "", "", "", ""}, {"Kopi B", "", "", "", ""}, {"Kopi C", "", "", "", ""}},
             CATALOG_FIELDS);
  EXPECT_EQ(rowsOf(s.search("kopi")), (std::vector<size_t>{0, 1, 2}));
}

TEST(SearchPhone, DigitsWithCountryCode) {
  EXPECT_EQ(phoneDigits("+62 812-3456-7890"), "081234567890");
  EXPECT_EQ(phoneDigits("62"), "62");  // too short to be a number with its country code
  EXPECT_EQ(phoneDigits("0812 345"), "0812345");
  EXPECT_EQ(phoneDigits("abc"), "");
}

}  // namespace
