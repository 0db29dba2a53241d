// The query compiler and the matching of one document: terms and their merges, the 16-term
// cap, phrases, the one-term literal, the long-needle fallback, and hits with their exact
// snippets and ranges over ASCII and non-ASCII text.
#include "search/query.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>

#include "search/automaton.h"
#include "util/utf8.h"

namespace tevra::search {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

SearchQuery compile(Utf16View needle, std::uint64_t fallback = 0) {
  auto query = compile_query(needle, fallback);
  EXPECT_TRUE(query.ok());
  return std::move(*query);
}

std::optional<HitFields> match(Utf16View needle, std::string_view text,
                               std::uint64_t fallback = 0) {
  return match_document_content(compile(needle, fallback), text);
}

std::string utf8(Utf16View text) {
  std::string out;
  for (const char32_t c : utf16_to_chars(text)) util::append_utf8(out, c);
  return out;
}

TEST(SearchQueryCompiler, MergesRepeatedTermsAndKeepsTheirFlags) {
  const SearchQuery query = compile(u"Foo a fOO bar A ab");
  EXPECT_EQ(query.term_count, 6u);
  ASSERT_EQ(query.unique_terms.size(), 4u);
  EXPECT_EQ(query.unique_terms[0].folded, u"foo");
  EXPECT_FALSE(query.unique_terms[0].single);
  EXPECT_TRUE(query.unique_terms[0].is_long);
  EXPECT_EQ(query.unique_terms[1].folded, u"a");
  EXPECT_TRUE(query.unique_terms[1].single);
  EXPECT_FALSE(query.unique_terms[1].is_long);
  EXPECT_EQ(query.unique_terms[3].folded, u"ab");
  EXPECT_FALSE(query.unique_terms[3].is_long);
  EXPECT_EQ(query.kept_terms.size(), 6u);
  EXPECT_EQ(query.longest_term, 3u);
  EXPECT_FALSE(query.expression);
  // The trimmed needle folds to the joined kept terms: one phrase.
  ASSERT_EQ(query.phrases.size(), 1u);
  EXPECT_EQ(query.phrases[0].folded, u"foo a foo bar a ab");
  EXPECT_EQ(query.phrases[0].boundaries, (std::vector<std::size_t>{0, 4, 14}));
  ASSERT_TRUE(query.automaton);
  EXPECT_EQ(query.automaton->pattern_count(), 5u);
}

TEST(SearchQueryCompiler, SecondPhraseKeepsTheTypedSpacing) {
  const SearchQuery query = compile(u"  big   dog ");
  ASSERT_EQ(query.phrases.size(), 2u);
  EXPECT_EQ(query.phrases[0].folded, u"big dog");
  EXPECT_EQ(query.phrases[1].folded, u"big   dog");
}

TEST(SearchQueryCompiler, CapsUniqueTermsAtSixteen) {
  Utf16 needle;
  for (int i = 0; i < 17; ++i) needle += u"t" + Utf16(1, static_cast<char16_t>(u'a' + i)) + u"x ";
  needle += u"tax";  // a repeat of the first term is still kept
  const SearchQuery query = compile(needle);
  EXPECT_EQ(query.term_count, 18u);
  ASSERT_EQ(query.unique_terms.size(), 16u);
  EXPECT_EQ(query.unique_terms[15].folded, u"tpx");
  EXPECT_EQ(query.kept_terms.size(), 17u);
  EXPECT_EQ(query.kept_terms.back(), u"tax");
  // A term was dropped: no phrase from the trimmed needle.
  ASSERT_EQ(query.phrases.size(), 1u);
  EXPECT_EQ(query.phrases[0].folded.find(u"tqx"), Utf16::npos);
}

TEST(SearchQueryCompiler, OneTermNeedles) {
  const SearchQuery word = compile(u" Foo ");
  EXPECT_EQ(word.term_count, 1u);
  EXPECT_TRUE(word.unique_terms.empty());
  EXPECT_TRUE(word.expression);
  EXPECT_FALSE(word.invalid);
  EXPECT_EQ(word.folded_needle, u" foo ");

  EXPECT_TRUE(compile(Utf16{u'a', 0xD800, u'b'}).invalid);
  const SearchQuery long_needle = compile(Utf16(1025, u'q'));
  EXPECT_FALSE(long_needle.expression);
  EXPECT_FALSE(long_needle.invalid);
  EXPECT_TRUE(compile(Utf16(1024, u'q')).expression);
  // Long needles with a lone surrogate are not invalid: the fallback runs.
  Utf16 odd(1100, u'q');
  odd[5] = 0xDC00;
  EXPECT_FALSE(compile(odd).invalid);
}

// The vectorised search against a plain one, over lengths that cross its 16-byte blocks.
TEST(SearchLiteral, AsciiCaselessSearchFindsTheFirstOccurrence) {
  std::mt19937 random(3);
  const std::string alphabet = "aAbBzZ.-";
  const auto pick = [&](std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string needle = lower(pick(1 + random() % 20));
    const std::string text = pick(random() % 90);
    EXPECT_EQ(find_ascii_caseless(text, needle), lower(text).find(needle))
        << needle << " in " << text;
  }
}

TEST(SearchAutomaton, ReportsOverlappingMatchesByEnd) {
  auto automaton = Automaton::build({u"he", u"she", u"hers", u"e"});
  ASSERT_TRUE(automaton.ok());
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> seen;
  automaton->for_each_match(u"ushers", [&](std::size_t p, std::size_t s, std::size_t e) {
    seen.emplace_back(p, s, e);
    return true;
  });
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
    return std::get<2>(a) != std::get<2>(b) ? std::get<2>(a) < std::get<2>(b)
                                            : std::get<0>(a) < std::get<0>(b);
  });
  const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> expected{
      {0, 2, 4}, {1, 1, 4}, {3, 3, 4}, {2, 2, 6}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(Automaton::build({}).ok());
  EXPECT_FALSE(Automaton::build({u"a", u""}).ok());
}

TEST(SearchAutomaton, LargePatternSetsUseSparseTransitions) {
  // Thousands of distinct units and states: beyond the dense table, same answers.
  Utf16 big;
  for (char16_t c = 0x4E00; c < 0x4E00 + 3000; ++c) big.push_back(c);
  auto automaton = Automaton::build({big, big.substr(1500, 4)});
  ASSERT_TRUE(automaton.ok());
  const Utf16 text = u"x" + big + u"y" + big.substr(1500, 4);
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  automaton->for_each_match(text, [&](std::size_t p, std::size_t s, std::size_t) {
    seen.emplace_back(p, s);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1501}, {0, 1}, {1, 3002}}));
}

TEST(SearchMatch, OneTermNeedleFindsAnyCaseAndAnswersOnlyTheSnippet) {
  const auto hit = match(u"Foo", "a line with FOO and then foo");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, u"a line with FOO and then foo");
  EXPECT_FALSE(hit->phrase_match);
  EXPECT_FALSE(hit->matched_terms);
  EXPECT_FALSE(hit->ranges);

  const std::string long_text = std::string(200, 'x') + " FoO " + std::string(200, 'y');
  const auto cut = match(u"foo", long_text);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->snippet, u"..." + Utf16(39, u'x') + u" FoO " + Utf16(59, u'y') + u"...");
  EXPECT_FALSE(match(u"foo", "f o o"));
  // The literal treats every character as itself.
  EXPECT_TRUE(match(u"a.c", "xx A.C"));
  EXPECT_FALSE(match(u"a.c", "xx abc"));
  // A short needle with a lone surrogate finds nothing.
  EXPECT_FALSE(match(Utf16{u'a', u'b', 0xD800}, "ab\xEF\xBF\xBD"));
}

TEST(SearchMatch, ShortTermsAloneNeverHit) {
  EXPECT_FALSE(match(u"ab cd", "ab cd ab cd"));
  const auto hit = match(u"ab cd xyz", "ab cd xyz");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->matched_terms, 3u);
  EXPECT_FALSE(match(u"ab cd xyz", "ab cd"));
}

TEST(SearchMatch, PhrasesTermsAndRanges) {
  const auto phrase = match(u"big dog", "the big dog barks");
  ASSERT_TRUE(phrase);
  EXPECT_EQ(phrase->snippet, u"the big dog barks");
  EXPECT_EQ(phrase->phrase_match, true);
  EXPECT_EQ(phrase->matched_terms, 2u);
  EXPECT_EQ(phrase->ranges, (Ranges{{4, 7}, {8, 11}}));

  const auto apart = match(u"big dog", "a dog met a big cat");
  ASSERT_TRUE(apart);
  EXPECT_EQ(apart->phrase_match, false);
  EXPECT_EQ(apart->matched_terms, 2u);
  EXPECT_EQ(apart->ranges, (Ranges{{12, 15}, {2, 5}}));

  // A phrase must start at a word start; a term need not.
  const auto inside = match(u"big dog", "xbig dog");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->phrase_match, false);

  // One term of two found: no phrase, one range.
  const auto one = match(u"big dog", "only a big cat");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->phrase_match, false);
  EXPECT_EQ(one->matched_terms, 1u);
  EXPECT_EQ(one->ranges, (Ranges{{7, 10}}));
}

TEST(SearchMatch, OneCharacterTermsCountOnlyAtWordStarts) {
  const auto hit = match(u"a cat", "a cat");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->matched_terms, 2u);
  EXPECT_EQ(hit->phrase_match, true);
  EXPECT_EQ(hit->ranges, (Ranges{{0, 1}, {2, 5}}));
  const auto bat = match(u"a cat", "bat cat");
  ASSERT_TRUE(bat);
  EXPECT_EQ(bat->matched_terms, 1u);
  EXPECT_EQ(bat->phrase_match, false);
  // The phrase's one-character term must start a word too.
  const auto joined = match(u"big a dog", "big xa dog, big a dog");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->phrase_match, true);
  EXPECT_EQ(match(u"big a dog", "big xa dog")->phrase_match, false);
}

TEST(SearchMatch, RangesStayNearTheBestMatch) {
  // Matches beyond the snippet's window are not carried into it.
  const std::string text = "alpha beta " + std::string(300, '-') + " alpha beta";
  const auto hit = match(u"alpha beta", text);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->ranges, (Ranges{{0, 5}, {6, 10}}));
  EXPECT_EQ(hit->snippet, u"alpha beta " + Utf16(54, u'-') + u"...");
}

TEST(SearchMatch, LongNeedleFallbackUsesTheFallbackLength) {
  const Utf16 needle(1100, u'Q');
  const std::string text = "intro " + std::string(1100, 'q') + " outro";
  const auto hit = match(needle, text, 7);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, u"intro " + Utf16(67, u'q') + u"...");
  EXPECT_FALSE(hit->ranges);
  EXPECT_FALSE(match(needle, std::string(1099, 'q'), 7));
}

TEST(SearchMatch, LongNeedleFallbackIsNotShiftedByLongerLowerCase) {
  // Each İ lowers to two units: without mapping back, the snippet would start 45 units late
  // and show no İ at all.
  const Utf16 needle(1100, u'Q');
  const std::string prefix = utf8(Utf16(45, u'İ'));
  const std::string text = prefix + "ab " + std::string(1100, 'q');
  const auto hit = match(needle, text, 3);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, u"..." + Utf16(37, u'İ') + u"ab " + Utf16(63, u'q') + u"...");
}

TEST(SearchMatch, GermanSharpS) {
  // ẞ lowers to ß; SS stays ss: the literal and the terms follow the lower-case mapping.
  EXPECT_TRUE(match(u"straße", "DIE STRAẞE"));
  EXPECT_FALSE(match(u"straße", "DIE STRASSE"));
  const auto hit = match(u"große straße", "eine GROẞE STRAẞE hier");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->phrase_match, true);
  EXPECT_EQ(hit->ranges, (Ranges{{5, 10}, {11, 17}}));
}

TEST(SearchMatch, TurkishDottedCapitalIMapsBackToTheDocument) {
  // İ lowers to i + U+0307, one unit longer; ranges are in the document's units.
  const std::string text = utf8(u"İzmir and İSTANBUL city");
  const auto hit = match(u"stanbul city", text);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, u"İzmir and İSTANBUL city");
  EXPECT_EQ(hit->ranges, (Ranges{{11, 18}, {19, 23}}));
  EXPECT_EQ(hit->phrase_match, false);  // "stanbul" does not start a word
  // Matching the dotted i's lower case from inside the character is refused for a single.
  const auto single = match(u"\u0307 zmir", text);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->matched_terms, 1u);
  EXPECT_EQ(single->ranges, (Ranges{{1, 5}}));
  // The one-term literal compares simple case folds: İ matches only itself.
  const auto literal = match(u"ıstanbul", utf8(u"ISTANBUL İSTANBUL ıSTANBUL"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->snippet, u"ISTANBUL İSTANBUL ıSTANBUL");
}

TEST(SearchMatch, GreekSigma) {
  const auto hit = match(u"οδος και", utf8(u"Η ΟΔΟΣ ΚΑΙ Ο ΔΡΟΜΟΣ"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->phrase_match, true);
  EXPECT_EQ(hit->ranges, (Ranges{{2, 6}, {7, 10}}));
  // The needle's final sigma does not match a medial one.
  const auto medial = match(u"οδος και", utf8(u"ΟΔΟΣΚΑΙ"));
  ASSERT_TRUE(medial);
  EXPECT_EQ(medial->matched_terms, 1u);
  EXPECT_EQ(medial->ranges, (Ranges{{4, 7}}));
}

TEST(SearchMatch, CjkAndEmoji) {
  const auto cjk = match(u"東京 タワー", utf8(u"私は東京タワーに行った"));
  ASSERT_TRUE(cjk);
  EXPECT_EQ(cjk->phrase_match, false);
  EXPECT_EQ(cjk->matched_terms, 2u);
  EXPECT_EQ(cjk->ranges, (Ranges{{2, 4}, {4, 7}}));
  EXPECT_EQ(cjk->snippet, u"私は東京タワーに行った");

  const auto emoji = match(u"😀 party time", utf8(u"great 😀 party time x😀"));
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->phrase_match, true);
  EXPECT_EQ(emoji->matched_terms, 3u);
  EXPECT_EQ(emoji->ranges, (Ranges{{6, 8}, {9, 14}, {15, 19}}));
  const auto literal = match(u"👍🏽x", utf8(u"ok 👍🏽X"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->snippet, u"ok 👍🏽X");
}

// Documents are matched on their bytes where the patterns are ASCII; the automaton over the
// lower-cased UTF-16 text is the reference. Small alphabets make overlaps, repeats,
// one-character terms and phrases frequent; some texts hold characters beyond ASCII
// (punctuation, white space, letters, pairs) before, between and after the matches.
TEST(SearchMatch, ByteMatchingAgreesWithTheAutomaton) {
  std::mt19937 random(7);
  const std::vector<Utf16> ascii = {u"a", u"b", u"A", u"B", u" ", u".", u"-", u"$", u"\n"};
  const std::vector<Utf16> wide = {u"é", u"東", u"、", u"\u3000", u"😀", u"\u00A0", u"«"};
  int hits = 0;
  for (int round = 0; round < 6000; ++round) {
    const bool mixed = round % 2 == 1;
    const auto pick = [&](std::size_t count, bool allow_wide) {
      Utf16 out;
      for (std::size_t i = 0; i < count; ++i) {
        out += allow_wide && random() % 6 == 0 ? wide[random() % wide.size()]
                                               : ascii[random() % ascii.size()];
      }
      return out;
    };
    const Utf16 needle = pick(3 + random() % 9, round % 10 == 3);
    auto query = compile_query(needle, 4);
    ASSERT_TRUE(query.ok());
    Utf16 text = pick(random() % 300, mixed);
    if (round % 3 == 0) text = Utf16(random() % 120, u'x') + text;
    const auto fast = match_document_content(*query, utf8(text));
    const auto reference = match_utf16_document(*query, text);
    const std::string what = utf8(needle) + " in " + utf8(text);
    ASSERT_EQ(fast.has_value(), reference.has_value()) << what;
    if (!fast) continue;
    ++hits;
    EXPECT_EQ(fast->snippet, reference->snippet) << what;
    EXPECT_EQ(fast->phrase_match, reference->phrase_match) << what;
    EXPECT_EQ(fast->matched_terms, reference->matched_terms) << what;
    EXPECT_EQ(fast->ranges, reference->ranges) << what;
  }
  EXPECT_GT(hits, 600);
}

TEST(SearchMatch, OnlyThreeCharactersBeyondAsciiLowerOrFoldToAscii) {
  std::vector<std::string> found;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t lowered_length = u_strToLower(lowered, 8, source, length, "", &status);
    bool ascii = u_foldCase(c, U_FOLD_CASE_DEFAULT) < 0x80;
    for (int32_t i = 0; i < lowered_length; ++i) ascii = ascii || lowered[i] < 0x80;
    // Matching on bytes also relies on no other character changing its length.
    if (c != 0x130) {
      EXPECT_EQ(lowered_length, length) << "U+" << std::hex << c;
    }
    if (ascii) found.push_back(utf8(Utf16(reinterpret_cast<const char16_t*>(source), length)));
  }
  // U+0130 (lower case i + U+0307), U+017F (folds to s) and U+212A (k either way).
  EXPECT_EQ(found, (std::vector<std::string>{"\xC4\xB0", "\xC5\xBF", "\xE2\x84\xAA"}));
}

// The byte prefilter of documents beyond ASCII never turns away a document that has a hit.
TEST(SearchMatch, PrefilterNeverDropsAHit) {
  std::mt19937 random(11);
  const std::vector<Utf16> common = {u"a", u"b", u"A", u" ", u"-", u"é", u"東", u"s", u"k", u"i"};
  const std::vector<Utf16> rare = {u"İ", u"K", u"ſ", u"\u0307", u"😀", u"Σ"};
  const auto pick = [&](std::size_t count) {
    Utf16 out;
    for (std::size_t i = 0; i < count; ++i) {
      out += random() % 40 == 0 ? rare[random() % rare.size()] : common[random() % 5];
    }
    return out;
  };
  int hits = 0, skipped = 0;
  for (int round = 0; round < 4000; ++round) {
    Utf16 needle = pick(3 + random() % 5);
    if (round % 4 == 0) needle = Utf16(1030, u'a') + needle;  // the long-needle fallback
    auto query = compile_query(needle, 3);
    ASSERT_TRUE(query.ok());
    Utf16 text = u"é" + pick(random() % 200);
    if (round % 2 == 0) text += common[5 + random() % 5];
    const auto reference = match_utf16_document(*query, text);
    const bool maybe = may_hit_bytes(*query, utf8(text));
    if (reference) {
      ++hits;
      EXPECT_TRUE(maybe) << utf8(needle) << " in " << utf8(text);
    } else if (!maybe) {
      ++skipped;
    }
  }
  EXPECT_GT(hits, 200);
  EXPECT_GT(skipped, 200);
}

TEST(SearchMatch, DocumentsOverTheUnitLimitAreNotMatched) {
  std::string text(kMaxDocumentUnits, 'a');
  text += "needle";
  EXPECT_FALSE(match(u"needle", text));
  EXPECT_TRUE(match(u"needle", text.substr(6)));
}

}  // namespace
}  // namespace tevra::search
