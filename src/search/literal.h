// Single-needle searches: the case-insensitive literal of one-term needles (characters compared
// by their simple case folding, as a case-insensitive regular expression of the escaped needle
// compares them) and the prefix-function search of the long-needle fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/text_rules.h"

namespace tevra::search {

// A match: position and length in UTF-16 code units.
struct LiteralMatch {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The needle of a one-term search, matched ignoring case. Built only from well-formed UTF-16.
class CaselessLiteral {
 public:
  explicit CaselessLiteral(Utf16View needle);

  // The leftmost match in a UTF-16 text.
  std::optional<LiteralMatch> find(Utf16View text) const;
  // The folded needle as ASCII bytes; null when a folded character is beyond ASCII.
  const std::string* ascii_folded() const { return ascii_ ? &ascii_folded_ : nullptr; }

 private:
  std::u32string folded_;               // the needle's characters, simply case-folded
  std::vector<std::uint32_t> failure_;  // prefix function of folded_
  bool ascii_ = true;                   // every folded character is ASCII
  std::string ascii_folded_;
};

// The prefix-function (Knuth-Morris-Pratt) table of a pattern.
std::vector<std::uint32_t> prefix_function(Utf16View pattern);

// The first occurrence of `pattern` in `text`, using its prefix-function table.
std::optional<std::size_t> find_with_prefix_function(Utf16View text, Utf16View pattern,
                                                     const std::vector<std::uint32_t>& table);

// The first position of `folded` (ASCII, lower-case letters) in `ascii`, ignoring ASCII case.
std::size_t find_ascii_caseless(std::string_view ascii, std::string_view folded);

}  // namespace tevra::search
