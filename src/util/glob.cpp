/*
 * Checks a pattern once when it is compiled, then matches texts against it without further syntax
 * checks. The matcher relies on that: each class it meets is closed and each escape has a
 * character after it.
 */
#include "util/glob.h"

#include <cstddef>

namespace tevra::util {
namespace {

// The end of the class that opens at `open` (the index of its "]"), or npos when unclosed.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  // Skips a negation sign before looking for a leading "]", so "[]a]" ends at index 3 and "[!]"
  // counts as unclosed.
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading "]" is a member
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == ']') return i;
  }
  return std::string_view::npos;
}

// `body` is the text between the brackets. A "-" makes a range only with a character on both
// sides, so in "a-" it stands for itself.
bool class_matches(std::string_view body, char c) {
  bool negated = false;
  std::size_t i = 0;
  if (!body.empty() && (body[0] == '!' || body[0] == '^')) {
    negated = true;
    i = 1;
  }
  // Ranges compare unsigned bytes, so that those above 127 sort after ASCII where char is signed.
  const auto byte = [](char v) { return static_cast<unsigned char>(v); };
  bool found = false;
  while (i < body.size()) {
    if (i + 2 < body.size() && body[i + 1] == '-') {
      found |= byte(c) >= byte(body[i]) && byte(c) <= byte(body[i + 2]);
      i += 3;
    } else {
      found |= c == body[i];
      i += 1;
    }
  }
  return found != negated;
}

// Matches one pattern element at `p` against `c`; answers the index after the element, or
// npos when it does not match.
std::size_t match_one(std::string_view pattern, std::size_t p, char c) {
  switch (pattern[p]) {
    case '?':
      return p + 1;
    case '[': {
      const std::size_t end = class_end(pattern, p);
      return class_matches(pattern.substr(p + 1, end - p - 1), c) ? end + 1
                                                                  : std::string_view::npos;
    }
    case '\\':
      return pattern[p + 1] == c ? p + 2 : std::string_view::npos;
    default:
      return pattern[p] == c ? p + 1 : std::string_view::npos;
  }
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  if (pattern.empty()) return err("empty glob pattern");
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) {
        return err("glob pattern `" + std::string(pattern) + "` ends with an escape");
      }
      // Steps over the escaped character, so that an escaped "[" opens no class.
      ++i;
    } else if (pattern[i] == '[') {
      const std::size_t end = class_end(pattern, i);
      if (end == std::string_view::npos) {
        return err("glob pattern `" + std::string(pattern) + "` has an unclosed class");
      }
      // Resumes after the class, inside which "*", "?" and the backslash are ordinary members.
      i = end;
    }
  }
  return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view text) const {
  const std::string_view pattern = pattern_;
  // Iterative matching with one back-tracking point: the last "*" seen.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_text = t;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t next = match_one(pattern, p, text[t]);
      if (next != std::string_view::npos) {
        p = next;
        ++t;
        continue;
      }
    }
    // On a mismatch the last "*" takes one more character and matching restarts behind it. For
    // "*ab" on "aab", the "b" fails at index 1, the star takes the first "a", and "ab" then
    // matches. Earlier stars need no retry, as a later one can absorb whatever they would.
    if (star == std::string_view::npos) return false;
    p = star;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up; anything but stars left in the pattern means it was too short.
  return p == pattern.size();
}

}  // namespace tevra::util
