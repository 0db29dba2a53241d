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
#include "search/byte_pattern.h"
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
  // The same patterns for documents matched on their UTF-8 bytes: one per unique term, one per
  // phrase (with its word starts as character indices), and the literal or the folded needle
  // of a one-term needle.
  std::vector<BytePattern> term_patterns;
  std::vector<BytePattern> phrase_patterns;
  std::vector<std::vector<std::size_t>> phrase_boundary_chars;
  std::optional<BytePattern> single_pattern;
  bool bytes_decide = true;  // every pattern is decided on bytes (none holds U+FFFD)
};

// Whether a document whose bytes (as read, not validated) are these can hit; false only when
// match_document_content finds no hit in their decoded text.
bool may_hit_bytes(const SearchQuery& query, std::string_view bytes);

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

// Matches one document's decoded text (valid UTF-8), on its bytes where the patterns allow.
std::optional<HitFields> match_document_content(const SearchQuery& query, std::string_view text);

// Matches a document given as UTF-16, through its lower-cased text and the automaton.
std::optional<HitFields> match_utf16_document(const SearchQuery& query, Utf16View text);

}  // namespace tevra::search
