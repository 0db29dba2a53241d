// Glob patterns over labels and URLs: "*" matches any run of characters ("/" included), "?"
// one character, "[abc]", "[a-z]" and "[!a-z]" one character of (or outside) a class, and
// "\" makes the next character literal. Matching is by bytes and case-sensitive.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::util {

class GlobPattern {
 public:
  // Refuses an empty pattern, an unclosed class and a trailing escape.
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace tevra::util
