// The byte matcher against the exact matchers: a table of scripts whose documents are given as
// the bytes a file holds (invalid UTF-8 included), and a randomised cross-check. The byte
// matcher must agree with the exact matcher on every document, for every needle but those
// holding U+FFFD or a lone surrogate, which it leaves to the exact matcher.
#include "search/byte_pattern.h"

#include <gtest/gtest.h>

#include <random>

#include "search/query.h"
#include "util/utf8.h"

namespace tevra::search {
namespace {

struct Row {
  const char* what;
  Utf16View needle;
  std::string document;  // the file's bytes
  bool hit;              // what the exact matcher answers for the decoded text
};

// The reference: the decoded text converted to UTF-16, lower-cased whole and matched there.
std::optional<HitFields> exact_match(const SearchQuery& query, std::string_view bytes) {
  return match_utf16_document(query, utf8_to_utf16(util::utf8_lossy(bytes)));
}

bool exact_hit(const SearchQuery& query, std::string_view bytes) {
  return exact_match(query, bytes).has_value();
}

TEST(SearchBytePattern, AgreesWithTheExactMatchersAcrossScripts) {
  const std::u16string long_needle = std::u16string(1030, u'x') + u"É";
  const std::vector<Row> rows = {
      // Latin with diacritics; no normalisation, so a decomposed letter is another text.
      {"literal, accented capital", u"café", "Le CAFÉ est ouvert", true},
      {"literal, letter without its accent", u"cafe", "un café", false},
      {"literal, decomposed accent", u"café", "cafe\xCC\x81", false},
      {"terms, accented capital", u"naïve résumé", "Sehr NAÏVE", true},
      // Turkish dotted and dotless I.
      {"literal, dotted capital folds to itself", u"istanbul", "\xC4\xB0STANBUL", false},
      {"literal, plain capital", u"istanbul", "ISTANBUL", true},
      {"literal, dotted needle", u"İstanbul", "in \xC4\xB0STANBUL", true},
      {"literal, dotted needle, plain text", u"İstanbul", "istanbul", false},
      {"terms, dotted capital lower-cases to i and a dot", u"İstanbul trip", "\xC4\xB0STANBUL",
       true},
      {"terms, dotted term, plain text", u"İstanbul trip", "istanbul", false},
      {"terms, dot shifts what follows", u"kit list", "K\xC4\xB0T", false},
      {"terms, ends on the i of a dotted capital", u"ski trip", "SK\xC4\xB0", true},
      {"terms, Kelvin sign lower-cases to k", u"kit list", "\xE2\x84\xAAit", true},
      {"terms, dotless i is no i", u"kıt list", "KIT", false},
      {"literal, long s folds to s", u"sun", "\xC5\xBFun", true},
      {"terms, long s stays itself", u"sun day", "\xC5\xBFun", false},
      // German sharp s: lower case and simple folding keep it one letter.
      {"literal, capital sharp s", u"straße",
       "STRA\xE1\xBA\x9E"
       "E",
       true},
      {"literal, double s is another word", u"straße", "STRASSE", false},
      {"terms, capital sharp s", u"straße weg",
       "die STRA\xE1\xBA\x9E"
       "E",
       true},
      {"terms, double s", u"straße weg", "strasse", false},
      // Greek sigma: final or not by its neighbours.
      {"terms, final capital sigma", u"ΟΔΟΣ street", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", true},
      {"terms, capital sigma inside a word", u"ΟΔΟΣ street",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\xCE\x91", false},
      {"terms, small final sigma", u"ΟΔΟΣ street", "οδος", true},
      {"terms, small sigma at the end", u"ΟΔΟΣ street", "οδοσ", false},
      {"literal, every sigma folds alike", u"ΟΔΟΣ", "οδοσα", true},
      {"terms, Ohm sign lower-cases to omega", u"ωμέγα x", "\xE2\x84\xA6μέγα", true},
      // CJK.
      {"literal, CJK", u"東京タワー", "昨日は東京タワーに", true},
      {"literal, CJK apart", u"東京タワー", "東京 タワー", false},
      {"terms, CJK", u"東京 タワー", "タワーです", true},
      {"literal, CJK of two characters", u"東京", "# 旅行\n\n東京タワーに行った 😀\n", true},
      {"literal, CJK at the start", u"旅行", "# 旅行\n\n東京タワーに行った 😀\n", true},
      {"terms, two short CJK terms", u"旅行 東京", "# 旅行\n\n東京タワーに行った 😀\n", false},
      // Emoji, with a skin tone and a flag.
      {"terms, emoji single term needs its long one", u"🚀 launch", "🚀 LAUNCH", true},
      {"literal, emoji run", u"🚀🚀🚀", "go 🚀🚀🚀", true},
      {"literal, emoji run too short", u"🚀🚀🚀", "go 🚀🚀", false},
      {"literal, skin tone", u"👍🏽ok", "👍🏽OK", true},
      {"literal, flag", u"🇯🇵 trip", "🇯🇵 TRIP", true},
      {"literal, emoji alone", u"😀", "東京タワーに行った 😀\n", true},
      // Invalid UTF-8: each maximal invalid sequence reads as U+FFFD.
      {"literal, Latin-1 byte", u"café", "caf\xE9", false},
      {"literal, Latin-1 byte then the word", u"café", "caf\xE9 caf\xC3\xA9", true},
      {"literal, stray lead byte before", u"abc",
       "\xC3"
       "abc",
       true},
      {"literal, stray byte inside", u"abc",
       "a\xFF"
       "bc",
       false},
      {"literal, truncated sequence at the end", u"東京都", "東京都\xE6\x9D", true},
      {"literal, the needle holds U+FFFD", u"a\uFFFDb",
       "a\xFF"
       "b",
       true},
      {"terms, surrogate bytes", u"abc def",
       "ab\xED\xA0\x80"
       "c",
       false},
      // The long-needle fallback lower-cases the whole needle.
      {"fallback", long_needle, std::string(1030, 'X') + "é", true},
      {"fallback, one short", long_needle, std::string(1029, 'X') + "é", false},
  };
  for (const Row& row : rows) {
    auto query = compile_query(row.needle, row.needle.size());
    ASSERT_TRUE(query) << row.what;
    EXPECT_EQ(exact_hit(*query, row.document), row.hit) << row.what;
    EXPECT_EQ(may_hit_bytes(*query, row.document), row.hit) << row.what;
  }
}

// The combining dot that U+0130 lower-cases to is inside that character: a phrase or a
// one-character term that starts there starts no word.
TEST(SearchBytePattern, NothingStartsInsideADottedCapital) {
  const std::string document = "we saw \xC4\xB0stanbul trip and a \xCC\x87 mark";
  const struct {
    Utf16View needle;
    bool phrase;
    std::size_t terms;
  } cases[] = {
      {u"\u0307stanbul trip", false, 2},  // the phrase starts inside U+0130
      {u"istanbul trip", false, 1},       // the dot stands between i and s
      {u"i\u0307stanbul trip", true, 2},
      {u"\u0307 mark", true, 2},  // the lone dot starts a word after a space
  };
  for (const auto& c : cases) {
    auto query = compile_query(c.needle, 0);
    ASSERT_TRUE(query);
    const auto fast = match_document_content(*query, document);
    const auto reference = exact_match(*query, document);
    ASSERT_TRUE(fast && reference) << util::utf8_lossy(document);
    EXPECT_EQ(fast->phrase_match, c.phrase);
    EXPECT_EQ(fast->matched_terms, c.terms);
    EXPECT_EQ(fast->phrase_match, reference->phrase_match);
    EXPECT_EQ(fast->ranges, reference->ranges);
    EXPECT_EQ(fast->snippet, reference->snippet);
  }
}

// Random documents from troublesome pieces, and needles cut from them with their case
// changed: the byte matcher never misses a hit and is exact unless the needle holds U+FFFD or
// a lone surrogate; a hit found on the bytes has the reference's snippet, ranges and phrase.
TEST(SearchBytePattern, NeverMissesWhatTheExactMatcherFinds) {
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "i",
                                           "I",
                                           "\xC4\xB0",
                                           "\xC4\xB1",
                                           "k",
                                           "K",
                                           "\xE2\x84\xAA",
                                           "s",
                                           "S",
                                           "\xC5\xBF",
                                           "\xC3\x9F",
                                           "\xE1\xBA\x9E",
                                           "\xCE\xA3",
                                           "\xCF\x83",
                                           "\xCF\x82",
                                           "\xCE\xBF",
                                           "\xCE\x9F",
                                           "\xC3\xA9",
                                           "\xC3\x89",
                                           "e\xCC\x81",
                                           "\xCC\x87",
                                           "\xE6\x9D\xB1",
                                           "😀",
                                           " ",
                                           "-",
                                           "\xFF",
                                           "\xC3",
                                           "\xE6\x9D",
                                           "r",
                                           "t"};
  std::mt19937 random(18);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> documents;
  for (int d = 0; d < 60; ++d) {
    std::string document;
    const std::size_t length = pick(24);
    for (std::size_t p = 0; p < length; ++p) document += pieces[pick(pieces.size())];
    documents.push_back(std::move(document));
  }
  int checked = 0, hits = 0;
  for (int n = 0; n < 1000; ++n) {
    // A needle cut from a document's decoded text, with its case flipped here and there.
    const std::u16string text = utf8_to_utf16(util::utf8_lossy(documents[pick(documents.size())]));
    if (text.size() < 3) continue;
    const std::size_t from = pick(text.size() - 2);
    std::u16string needle =
        text.substr(from, 3 + pick(std::min<std::size_t>(6, text.size() - from - 2)));
    // Every other needle has more terms: a one-character one and a phrase to look for.
    if (n % 2 == 1) {
      const std::u16string other = text.substr(pick(text.size()), 1 + pick(4));
      needle = other + u" " + needle.substr(0, 1) + u" " + needle;
    }
    for (char16_t& unit : needle) {
      if (unit < 0x80 && random() % 2 == 0) unit = static_cast<char16_t>(std::toupper(unit));
    }
    auto query = compile_query(needle, needle.size());
    ASSERT_TRUE(query);
    for (const std::string& document : documents) {
      const std::optional<HitFields> reference = exact_match(*query, document);
      const bool exact = reference.has_value();
      const bool bytes = may_hit_bytes(*query, document);
      ++checked;
      hits += exact;
      ASSERT_TRUE(!exact || bytes) << "missed: " << util::utf8_lossy(document);
      // Matched on its bytes, a hit answers what the reference answers, field by field.
      const std::optional<HitFields> fast =
          match_document_content(*query, util::utf8_lossy(document));
      ASSERT_EQ(fast.has_value(), exact) << util::utf8_lossy(document);
      if (fast) {
        EXPECT_EQ(fast->snippet, reference->snippet) << util::utf8_lossy(document);
        EXPECT_EQ(fast->phrase_match, reference->phrase_match) << util::utf8_lossy(document);
        EXPECT_EQ(fast->matched_terms, reference->matched_terms) << util::utf8_lossy(document);
        EXPECT_EQ(fast->ranges, reference->ranges) << util::utf8_lossy(document);
      }
      const bool undecided = std::any_of(needle.begin(), needle.end(), [](char16_t unit) {
        return unit == 0xFFFD || (unit >= 0xD800 && unit <= 0xDFFF);
      });
      if (!undecided) {
        ASSERT_EQ(exact, bytes) << util::utf8_lossy(document);
      }
    }
  }
  EXPECT_GT(hits, 500);  // the needles do find things
}

}  // namespace
}  // namespace tevra::search
