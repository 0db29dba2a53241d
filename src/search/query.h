// The query compiled once per content search from the needle the page typed, and the matching
// of one document's text against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/automaton.h"
#include "search/literal.h"
#include "search/text_rules.h"
#include "util/result.h"

namespace tevra::search {

// One distinct term of a needle of two or more terms.
struct QueryTerm {
  Utf16 folded;
  bool single = false;   // every occurrence in the needle is one character long
  bool is_long = false;  // some occurrence is three or more characters long
};

// A needle contributes at most this many distinct terms.
inline constexpr std::size_t kMaxUniqueTerms = 16;
// One-term needles up to this length are matched by the case-insensitive literal.
inline constexpr std::size_t kMaxExpressionUnits = 1024;

struct SearchQuery {
  std::size_t term_count = 0;
  std::vector<QueryTerm> unique_terms;  // only for needles of two or more terms
  std::vector<Utf16> kept_terms;        // as typed, without the terms the limit dropped
  std::vector<PreparedPhrase> phrases;  // one or two, only with unique terms
  std::optional<Automaton> automaton;   // folded unique terms, then the phrase texts
  std::optional<CaselessLiteral> expression;
  bool invalid = false;  // a short one-term needle that is not well-formed UTF-16
  Utf16 folded_needle;
  std::vector<std::uint32_t> prefix_table;
  std::uint64_t fallback_length = 0;
  std::size_t longest_term = 0;  // M: the longest folded unique term, in code units
  // The folded terms and phrases as ASCII bytes, for matching ASCII documents in place; empty
  // for a pattern with a unit beyond ASCII, which no ASCII document can hold.
  std::vector<std::string> ascii_terms;
  std::vector<std::string> ascii_phrases;
  std::string ascii_needle;  // the folded needle, when it is ASCII
};

// Fails only when the automaton cannot be built; the text is the builder's.
Result<SearchQuery> compile_query(Utf16View needle, std::uint64_t fallback_length);

// What a matching document answers besides its id. The last three are present exactly for
// needles of two or more terms.
struct HitFields {
  Utf16 snippet;
  std::optional<bool> phrase_match;
  std::optional<std::size_t> matched_terms;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> ranges;
};

// Documents longer than this (in UTF-16 code units) are never matched.
inline constexpr std::size_t kMaxDocumentUnits = 1048576;

// Matches one document's decoded text (valid UTF-8). ASCII text is matched in place.
std::optional<HitFields> match_document_content(const SearchQuery& query, std::string_view text);
// The characters beyond ASCII whose lower case or simple case folding holds ASCII: U+0130
// (lower case i + U+0307), U+017F (folds to s) and U+212A (k either way), in UTF-8.
inline constexpr std::string_view kAsciiProducingChars[] = {"\xC4\xB0", "\xC5\xBF", "\xE2\x84\xAA"};

// Whether a document of valid UTF-8 text may hold a hit; false only when none can be there.
// Without the characters above, an ASCII pattern can match the lower-cased text only where
// its bytes occur in the document's own bytes, ignoring ASCII case.
bool may_match_utf8(const SearchQuery& query, std::string_view text);

// Matches a document given as UTF-16, through its lower-cased text and the automaton.
std::optional<HitFields> match_utf16_document(const SearchQuery& query, Utf16View text);

}  // namespace tevra::search
