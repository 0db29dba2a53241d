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

// Matches one document's decoded text (valid UTF-8).
std::optional<HitFields> match_document_content(const SearchQuery& query, std::string_view text);

}  // namespace tevra::search
