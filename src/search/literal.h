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
  // The needle's characters, simply case-folded.
  const std::u32string& folded() const { return folded_; }

 private:
  std::u32string folded_;               // the needle's characters, simply case-folded
  std::vector<std::uint32_t> failure_;  // prefix function of folded_
};

// The simple case folding of one character: the literal's characters are equal when their
// foldings are.
char32_t simple_case_fold(char32_t c);

// The prefix-function (Knuth-Morris-Pratt) table of a pattern.
std::vector<std::uint32_t> prefix_function(Utf16View pattern);

// The first occurrence of `pattern` in `text`, using its prefix-function table.
std::optional<std::size_t> find_with_prefix_function(Utf16View text, Utf16View pattern,
                                                     const std::vector<std::uint32_t>& table);

// The first position of `folded` (ASCII, lower-case letters) in `ascii`, ignoring ASCII case.
std::size_t find_ascii_caseless(std::string_view ascii, std::string_view folded);

// The first position where every byte of `text`, OR-ed with the byte of `masks` at its place,
// equals the byte of `pattern` there (whose mask bits are set): with the mask 0x20, a byte
// matches in either case, for ASCII letters and for the last byte of many accented, Greek and
// Cyrillic letters alike.
std::size_t find_masked(std::string_view text, std::string_view pattern, std::string_view masks);

}  // namespace tevra::search
