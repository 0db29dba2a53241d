// A search pattern matched on a document's UTF-8 bytes, as the exact matchers would match it on
// the document's UTF-16 text: lower-cased with the search's full mapping (final sigma by its
// neighbours, U+0130 as "i" and a combining dot) for terms, phrases and the long-needle
// fallback, or simply case-folded for the one-term literal; every invalid sequence reads as
// U+FFFD. So documents are searched where they were read, and only those with a hit are
// converted, and only as far as their snippet reaches.
//
// A pattern holding U+FFFD or a lone surrogate is not decidable on the bytes (the exact
// matchers may find it where the bytes hold an invalid sequence); such a pattern answers that
// it may occur anywhere, and the caller matches the decoded text instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::search {

enum class CaseRule : unsigned char {
  lower_case,   // lowercase_char of each character, sigma by its context (text_rules.h)
  simple_fold,  // simple case folding (the one-term literal)
};

// An occurrence, in document bytes: the characters whose mappings hold the pattern.
struct ByteMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  // The pattern starts inside a longer mapping, after its first character (the combining dot
  // of U+0130).
  bool starts_inside = false;
};

// Where the document character behind one pattern character begins, and whether it is the
// character behind the pattern character before it too (both come from one longer mapping).
struct CharPlace {
  std::size_t byte = 0;
  bool continues = false;
};

class BytePattern {
 public:
  // `mapped`: the pattern's characters as the rule maps them (the folded needle or term).
  BytePattern(std::u32string_view mapped, CaseRule rule);

  bool decidable() const { return decidable_; }
  std::size_t size() const { return mapped_.size(); }

  // The first occurrence that begins at or after byte `from`. `places`, when given, receives
  // the place of each pattern character. Only for a decidable pattern.
  std::optional<ByteMatch> find(std::string_view bytes, std::size_t from,
                                std::vector<CharPlace>* places = nullptr) const;

  // False only when the pattern does not occur in the text the bytes decode to.
  bool may_occur(std::string_view bytes) const { return !decidable_ || find(bytes, 0).has_value(); }

 private:
  struct Mapping {
    char32_t chars[3];
    std::size_t count = 0;
  };
  Mapping map_at(std::string_view bytes, std::size_t at, char32_t c) const;
  std::optional<std::size_t> match_after(std::string_view bytes, std::size_t at, std::size_t index,
                                         std::vector<CharPlace>* places) const;
  std::optional<std::size_t> match_before(std::string_view bytes, std::size_t at, std::size_t index,
                                          bool* starts_inside,
                                          std::vector<CharPlace>* places) const;
  std::optional<ByteMatch> match_at_run(std::string_view bytes, std::size_t at,
                                        std::vector<CharPlace>* places) const;
  std::optional<ByteMatch> match_at_char(std::string_view bytes, std::size_t at, char32_t c,
                                         std::size_t length, std::vector<CharPlace>* places) const;

  std::u32string mapped_;
  CaseRule rule_;
  bool decidable_ = true;
  // The anchor searched for first: the characters [anchor_begin_, anchor_end_) as one byte run
  // compared through its masks (find_masked); or, when no run is worth it, the one character
  // at anchor_begin_, as any of the characters that map to it.
  std::size_t anchor_begin_ = 0;
  std::size_t anchor_end_ = 0;
  std::string anchor_run_;
  std::string anchor_masks_;
  std::vector<std::string> anchor_encodings_;
  std::vector<char32_t> anchor_sources_;
};

}  // namespace tevra::search
