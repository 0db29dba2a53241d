// The search text rules: white space and terms, lower-casing against ICU's own full mapping,
// folding around unpaired surrogates, phrase boundaries, word starts and snippets.
#include "search/text_rules.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

namespace tevra::search {
namespace {

// ICU's lower-casing of a whole text in the root locale.
Utf16 icu_lower(const Utf16& text) {
  // Lower-casing can lengthen a text, as U+0130 goes from one unit to two. The room allowed here
  // keeps ICU from reporting an overflow, when the returned length would exceed the buffer.
  std::vector<UChar> out(text.size() * 3 + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.data()),
                                      static_cast<int32_t>(text.size()), "", &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return Utf16(reinterpret_cast<const char16_t*>(out.data()), static_cast<std::size_t>(length));
}

TEST(SearchTextRules, SplitsOnTheSearchWhiteSpaceOnly) {
  // Neither the two leading spaces nor the no-break space and space at the end may yield an empty
  // term. Further down, U+0085 does not separate, while U+FEFF does.
  const Utf16 needle = u"  alpha\u3000beta\u00A0 ";
  const auto terms = split_utf16_whitespace_to_vec(needle);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(Utf16(terms[0]), u"alpha");
  EXPECT_EQ(Utf16(terms[1]), u"beta");
  EXPECT_EQ(split_utf16_whitespace_to_vec(u"a\u0085b").size(), 1u);
  EXPECT_TRUE(split_utf16_whitespace_to_vec(u" \t\n\uFEFF").empty());
}

TEST(SearchTextRules, CountsCharactersWithPairsOnceAndLoneSurrogatesOnce) {
  EXPECT_EQ(term_char_count(u"ab"), 2u);
  EXPECT_EQ(term_char_count(u"\U0001F600x"), 2u);
  EXPECT_EQ(term_char_count(Utf16{0xD800, u'a', 0xDC00}), 3u);
}

TEST(SearchTextRules, FoldsSigmaByItsNeighbours) {
  struct Case {
    Utf16 in, out;
  } cases[] = {
      {u"ΟΔΟΣ", u"οδος"},          // final sigma at the end of a word
      {u"ΣΑ", u"σα"},              // sigma before a letter
      {u"Σ", u"σ"},                // alone
      {u"Α.Σ", u"α.ς"},            // the full stop is case-ignorable and skipped
      {u"ΟΔΟΣ ΚΑΙ", u"οδος και"},  // end of a word inside a text
      {u"ΟΔΟΣ'Α", u"οδοσ'α"},      // a cased letter after ignorable ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_utf16_for_search(c.in), c.out);
    EXPECT_EQ(icu_lower(c.in), c.out);
  }
}

TEST(SearchTextRules, FoldingKeepsUnpairedSurrogatesAndLowersAroundThem) {
  // The lone surrogate is not a cased letter, so the look-ahead from the sigma stops at it. With a
  // letter before and none directly after, the sigma takes its final form although B follows
  // later.
  const Utf16 in{u'A', u'Σ', 0xD800, u'B', u'C'};
  const Utf16 expected{u'a', u'ς', 0xD800, u'b', u'c'};
  EXPECT_EQ(fold_utf16_for_search(in), expected);
}

TEST(SearchTextRules, LowerCasingMatchesIcuOnMixedScripts) {
  const Utf16 texts[] = {
      u"Straße STRASSE ẞ İstanbul ISTANBUL ı I",
      u"ΟΔΥΣΣΕΥΣ ὈΔΥΣΣΕΎΣ Σ.Σ ΑΣ́Β",
      u"Привет МИР Ёж Ӂ",
      u"東京タワー ＡＢＣ ｆｕｌｌ",
      u"\U00010400\U00010401 Deseret 😀 👍🏽 🇩🇪",
      u"ǅungla ǄEMAL Ǉ ǈ ǉ K Å Ω ℌ",
      u"Ꭰ Ᏸ ꭰ ԱԲԳ ႠႡ ﬀ ŉ ǰ ΐ",
      u"İİİ i̇ x\u0130y \u0130\u0130\u03A3",
  };
  for (const Utf16& text : texts) {
    const Utf16 expected = icu_lower(text);
    EXPECT_EQ(fold_utf16_for_search(text), expected);
    const LoweredText lowered = lower_with_positions(text);
    EXPECT_EQ(lowered.text, expected);
    if (lowered.has_lists()) {
      ASSERT_EQ(lowered.starts.size(), lowered.text.size());
      ASSERT_EQ(lowered.ends.size(), lowered.text.size());
    }
  }
}

TEST(SearchTextRules, PositionListsPointBackToTheCharacterOfEachUnit) {
  // U+0130 lowers to two units; everything after it moves by one.
  const Utf16 text = u"aİb😀";
  // The ranges are half open. Units i and U+0307 both come from 1 to 2, and both halves of the
  // emoji give the whole pair, 3 to 5, so a match that starts or ends inside an expansion still
  // maps to whole source characters.
  const LoweredText lowered = lower_with_positions(text);
  ASSERT_EQ(lowered.text, u"ai\u0307b😀");
  ASSERT_TRUE(lowered.has_lists());
  EXPECT_EQ(lowered.starts, (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 3}));
  EXPECT_EQ(lowered.ends, (std::vector<std::uint32_t>{1, 2, 2, 3, 5, 5}));
  // A text whose characters keep their widths needs no lists.
  EXPECT_FALSE(lower_with_positions(u"ABC Straße 東京 😀").has_lists());
}

TEST(SearchTextRules, PhraseBoundariesAreTheStartsOfOneCharacterTerms) {
  // Offset 0 is listed in each case here, even when the first term is longer: "big a dog" gives 0
  // for the phrase start and 4 for the term a. In "a big dog" the two coincide and 0 appears once.
  EXPECT_EQ(split_needle_terms(u"a big dog").boundaries, (std::vector<std::size_t>{0}));
  EXPECT_EQ(split_needle_terms(u"big a dog").boundaries, (std::vector<std::size_t>{0, 4}));
  EXPECT_EQ(split_needle_terms(u"big  a").boundaries, (std::vector<std::size_t>{0, 5}));
  // Positions are counted in the folded text: İ grows by one unit before the term.
  const PreparedPhrase grown = split_needle_terms(u"İx y");
  EXPECT_EQ(grown.folded, u"i\u0307x y");
  EXPECT_EQ(grown.boundaries, (std::vector<std::size_t>{0, 4}));
}

TEST(SearchTextRules, WordStarts) {
  struct Case {
    Utf16 text;
    // Counted in code units, so after a surrogate pair the next letter is at 2. The whole pair has
    // to be read to decide: U+10400 and U+1D400 are letters and give false, U+12470 is punctuation
    // and gives true.
    std::size_t position;
    bool expected;
  } cases[] = {
      {u"abc", 0, true},         {u"abc", 1, false},
      {u"a-b", 2, true},         {u"a\u3000b", 2, true},
      {u"𐐀b", 2, false},         {u"$b", 1, false},
      {u"+b", 1, false},         {u"(b", 1, true},
      {u"#b", 1, true},          {u"\"b", 1, true},
      {u"\tb", 1, true},         {u"\nb", 1, true},
      {u"1b", 1, false},         {u"\U0001D400b", 2, false},
      {u"\U00012470b", 2, true}, {Utf16{0xDC00, u'b'}, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_boundary_before(c.text, c.position), c.expected)
        << "position " << c.position << " of a case with " << c.text.size() << " units";
  }
  EXPECT_TRUE(is_boundary_before(std::string_view("a-b"), 2));
  EXPECT_FALSE(is_boundary_before(std::string_view("a$b"), 2));
}

TEST(SearchTextRules, SnippetWindowsEllipsesAndMaps) {
  const Utf16 short_text(50, u'x');
  const Snippet whole = build_snippet(short_text, 10, 3);
  EXPECT_EQ(whole.units, short_text);

  Utf16 long_text(1000, u'y');
  // The window reaches 40 units before the match and 60 past its end: 100 - 40 = 60 and 105 + 60 =
  // 165. In the 50-unit text above both sides meet the text's ends, so no ellipsis is added.
  const Snippet cut = build_snippet(long_text, 100, 5);
  EXPECT_EQ(cut.window_start, 60u);
  EXPECT_EQ(cut.window_end, 165u);
  EXPECT_EQ(cut.units, u"..." + Utf16(105, u'y') + u"...");
  // The leading ellipsis shifts offsets by three: 100 - 60 + 3 = 43. For the match at 160 the end
  // is first clipped to 165, which maps to 108.
  EXPECT_EQ(map_snippet_range(cut, 100, 5), std::make_pair(std::size_t{43}, std::size_t{48}));
  // A match running past the window is clipped; one starting before it is not carried.
  EXPECT_EQ(map_snippet_range(cut, 160, 20), std::make_pair(std::size_t{103}, std::size_t{108}));
  EXPECT_EQ(map_snippet_range(cut, 59, 5), std::nullopt);
  EXPECT_EQ(map_snippet_range(cut, 165, 1), std::nullopt);
}

TEST(SearchTextRules, SnippetLineFeedsAndTrimming) {
  EXPECT_EQ(build_snippet(Utf16(u"a\n\n\nb"), 0, 1).units, u"a b");
  EXPECT_EQ(build_snippet(Utf16(u"a\r\n\r\nb"), 0, 1).units, u"a\r \r b");
  const Snippet trimmed = build_snippet(Utf16(u"  \n word"), 4, 4);
  EXPECT_EQ(trimmed.units, u"word");
  EXPECT_EQ(trimmed.trim, 4u);
  // The four units trimmed from the front must be taken off again here, or the range would be 4 to
  // 8 in a snippet of four units.
  EXPECT_EQ(map_snippet_range(trimmed, 4, 4), std::make_pair(std::size_t{0}, std::size_t{4}));
  // Huge lengths saturate instead of wrapping.
  EXPECT_EQ(build_snippet(Utf16(u"abc"), 1, SIZE_MAX).units, u"abc");
}

TEST(SearchTextRules, Utf8ConversionsAndChecks) {
  EXPECT_EQ(utf8_to_utf16("aé東😀"), Utf16(u"aé東😀"));
  EXPECT_EQ(utf16_length_of_utf8("aé東😀"), 5u);
  std::string mixed;
  // Mixing pieces of different byte lengths puts the multi-byte characters at many different
  // offsets, which a conversion working in blocks has to survive.
  for (int i = 0; i < 50; ++i) mixed += i % 3 ? "ab東😀" : "é x";
  EXPECT_EQ(utf16_length_of_utf8(mixed), utf8_to_utf16(mixed).size());
  EXPECT_TRUE(is_ascii(std::string(100, 'a')));
  // The only non-ASCII bytes follow 70 plain ones, so a check that looked at the front alone would
  // miss them.
  EXPECT_FALSE(is_ascii(std::string(70, 'a') + "é"));
  EXPECT_TRUE(is_well_formed_utf16(u"a😀"));
  EXPECT_FALSE(is_well_formed_utf16(Utf16{u'a', 0xD800}));
  EXPECT_FALSE(is_well_formed_utf16(Utf16{0xDC00, u'a'}));
  EXPECT_EQ(join_utf16_with_space({u"a", u"b", u"c"}), u"a b c");
}

}  // namespace
}  // namespace tevra::search
