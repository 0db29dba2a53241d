#include "search/front_matter.h"

namespace tevra::search {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether a line (its "\n" left out) is a fence: "---" and then only spaces or tabs, with one
// "\r" allowed at the end when the line ended with "\n".
bool is_fence(std::string_view line, bool ended) {
  if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, 3) != "---") return false;
  return line.find_first_not_of(" \t", 3) == std::string_view::npos;
}

// Whether the start of a line, its end not read yet, can still become a fence.
bool may_become_fence(std::string_view start) {
  constexpr std::string_view kFence = "---";
  if (start.size() < kFence.size()) return kFence.substr(0, start.size()) == start;
  return is_fence(start, true);
}

}  // namespace

std::optional<std::size_t> front_matter_end(std::string_view text, bool at_end) {
  std::size_t start = 0;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    start = kByteOrderMark.size();
  } else if (!at_end && kByteOrderMark.substr(0, text.size()) == text) {
    return std::nullopt;
  }
  if (start == text.size()) return at_end ? std::optional<std::size_t>(0) : std::nullopt;
  if (text[start] != '-') return 0;

  const std::size_t opening_end = text.find('\n', start);
  if (opening_end == std::string_view::npos) {
    // The opening line is not over yet; one that has already left the fence's form never will be.
    if (at_end || !may_become_fence(text.substr(start))) return 0;
    return std::nullopt;
  }
  if (!is_fence(text.substr(start, opening_end - start), true)) return 0;

  // The line after the opening one may not be empty.
  const std::size_t second = opening_end + 1;
  const std::string_view after = text.substr(second);
  if (after.empty() || after == "\r") {
    return at_end ? std::optional<std::size_t>(0) : std::nullopt;
  }
  if (after[0] == '\n' || after.substr(0, 2) == "\r\n") return 0;

  // The closing fence: the first one from the third line on.
  std::optional<std::size_t> second_line_end;
  std::size_t line_start = second;
  for (int line = 1;; ++line) {
    const std::size_t newline = text.find('\n', line_start);
    const bool ended = newline != std::string_view::npos;
    if (!ended && !at_end) return std::nullopt;
    const std::size_t line_end = ended ? newline : text.size();
    const bool fence = is_fence(text.substr(line_start, line_end - line_start), ended);
    const std::size_t through = ended ? newline + 1 : text.size();
    if (line == 1) {
      if (fence) second_line_end = through;
    } else if (fence) {
      return through;
    }
    if (!ended) break;
    line_start = newline + 1;
  }
  // Only once the text is over: a second line that is a fence closes an empty block.
  return second_line_end.value_or(0);
}

}  // namespace tevra::search
