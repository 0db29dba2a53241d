/*
 * Finds a single needle in two kinds of text. For bytes, find_masked compares two rare bytes of
 * the pattern first and verifies the whole pattern only where both agree; find_ascii_caseless just
 * builds its masks. For UTF-16, CaselessLiteral and find_with_prefix_function run
 * Knuth-Morris-Pratt, never stepping back in the text, over tables that both come from
 * prefix_table_of.
 */
#include "search/literal.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevra::search {
namespace {

// OR-ing 0x20 folds an ASCII letter to lower case; other bytes are compared exactly.
unsigned char fold_mask(unsigned char folded) {
  // Only letters get the mask: OR-ing 0x20 into '[' (0x5B) gives '{' (0x7B), so a masked '{' would
  // wrongly match '['.
  return (folded >= 'a' && folded <= 'z') ? 0x20 : 0x00;
}

bool matches_at(const unsigned char* text, std::string_view pattern, std::string_view masks) {
  for (std::size_t j = 0; j < pattern.size(); ++j) {
    // Only the text byte is OR-ed, so a pattern byte lacking a bit of its mask can never match.
    if ((text[j] | static_cast<unsigned char>(masks[j])) !=
        static_cast<unsigned char>(pattern[j])) {
      return false;
    }
  }
  return true;
}

// Entry i is the length of the longest proper prefix that also ends at i, which is how much of a
// match survives a mismatch after it: "abab" gives 0, 0, 1, 2.
template <class Table>
std::vector<std::uint32_t> prefix_table_of(const Table& pattern) {
  std::vector<std::uint32_t> table(pattern.size(), 0);
  std::uint32_t k = 0;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = table[k - 1];
    if (pattern[i] == pattern[k]) ++k;
    table[i] = k;
  }
  return table;
}

// How common a byte is in notes (higher is more common), to pick the needle's two rarest
// bytes as the ones the vectorised scan compares first.
unsigned char byte_rank(unsigned char b) {
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz";
  if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 0x20);
  const std::size_t at = kByFrequency.find(static_cast<char>(b));
  // Ranks fall by 6 a place, from 255 for a space to 99 for 'z', so the subtraction stays within a
  // byte.
  if (at != std::string_view::npos) return static_cast<unsigned char>(255 - at * 6);
  if (b == '\n' || b == '.' || b == ',') return 150;
  if (b >= '0' && b <= '9') return 120;
  return b < 0x80 ? 90 : 60;
}

}  // namespace

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // Simple folding maps one character to one character, so match lengths in characters stay equal
  // to the needle's; "ß" does not match "ss".
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::size_t find_ascii_caseless(std::string_view ascii, std::string_view folded) {
  std::string masks(folded.size(), '\0');
  for (std::size_t j = 0; j < folded.size(); ++j) {
    masks[j] = static_cast<char>(fold_mask(static_cast<unsigned char>(folded[j])));
  }
  return find_masked(ascii, folded, masks);
}

std::size_t find_masked(std::string_view text_bytes, std::string_view pattern,
                        std::string_view masks) {
  const std::size_t m = pattern.size();
  const std::size_t n = text_bytes.size();
  if (m == 0) return 0;
  // Must come before n - m below, which would wrap around for a pattern longer than the text.
  if (m > n) return std::string_view::npos;
  const auto* text = reinterpret_cast<const unsigned char*>(text_bytes.data());
  const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(pattern[j]); };
  const auto mask = [&](std::size_t j) { return static_cast<unsigned char>(masks[j]); };
  // The two rarest positions of the pattern (the same one twice for a single byte).
  std::size_t rare1 = 0;
  for (std::size_t j = 1; j < m; ++j) {
    if (byte_rank(byte(j)) < byte_rank(byte(rare1))) rare1 = j;
  }
  // Starts at a position other than rare1 whenever there are two bytes. For "the", 'h' (201) is
  // rare1 and 't' (243) stays rare2, as 'e' ranks 249.
  std::size_t rare2 = rare1 == 0 ? m - 1 : 0;
  for (std::size_t j = 0; j < m; ++j) {
    if (j != rare1 && byte_rank(byte(j)) < byte_rank(byte(rare2))) rare2 = j;
  }
  const unsigned char first = byte(rare1);
  const unsigned char last = byte(rare2);
  const unsigned char first_mask = mask(rare1);
  const unsigned char last_mask = mask(rare2);
  const std::size_t last_start = n - m;  // the last position a match can start at
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first_wanted = _mm_set1_epi8(static_cast<char>(first));
  const __m128i last_wanted = _mm_set1_epi8(static_cast<char>(last));
  const __m128i first_or = _mm_set1_epi8(static_cast<char>(first_mask));
  const __m128i last_or = _mm_set1_epi8(static_cast<char>(last_mask));
  // All 16 starts of a block must be possible ones, which also keeps both loads inside the text.
  // With n = 20 and m = 4, last_start is 16: one block covers starts 0 to 15 and the loop below
  // tests 16.
  while (i + 16 <= last_start + 1) {
    const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + rare1));
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + rare2));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(one, first_or), first_wanted),
                                       _mm_cmpeq_epi8(_mm_or_si128(two, last_or), last_wanted));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (bits != 0) {
      // The lowest set bit is the earliest start, so the first candidate that verifies is the
      // leftmost match.
      const unsigned offset = static_cast<unsigned>(__builtin_ctz(bits));
      if (matches_at(text + i + offset, pattern, masks)) return i + offset;
      bits &= bits - 1;
    }
    i += 16;
  }
#endif
  // Handles the starts left over from the blocks, or all of them without SSE2.
  for (; i <= last_start; ++i) {
    if ((text[i + rare1] | first_mask) == first && (text[i + rare2] | last_mask) == last &&
        matches_at(text + i, pattern, masks)) {
      return i;
    }
  }
  return std::string_view::npos;
}

CaselessLiteral::CaselessLiteral(Utf16View needle) {
  for (const char32_t c : utf16_to_chars(needle)) {
    folded_.push_back(simple_case_fold(c));
  }
  failure_ = prefix_table_of(folded_);
}

std::optional<LiteralMatch> CaselessLiteral::find(Utf16View text) const {
  const std::size_t m = folded_.size();
  // An empty needle never matches here, and m is a divisor below.
  if (m == 0) return std::nullopt;
  // The start of each of the last m characters, to find where a match began.
  std::vector<std::size_t> starts(m, 0);
  std::size_t matched = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A surrogate pair is one character of two units: D83D DE00 becomes 0xF400 + 0x200 + 0x10000
      // = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i += 2;
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      i += 1;
    }
    starts[count % m] = begin;
    ++count;
    const char32_t folded = simple_case_fold(c);
    while (matched > 0 && folded != folded_[matched]) matched = failure_[matched - 1];
    if (folded == folded_[matched]) ++matched;
    if (matched == m) {
      // The ring slot of the match's first character. If a two-character needle begins with a
      // surrogate pair at unit 1 and ends at unit 3, count is 3, slot 1 holds 1, and the length is
      // 4 - 1 = 3 units.
      const std::size_t start = starts[(count - m) % m];
      return LiteralMatch{start, i - start};
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> prefix_function(Utf16View pattern) {
  return prefix_table_of(pattern);
}

std::optional<std::size_t> find_with_prefix_function(Utf16View text, Utf16View pattern,
                                                     const std::vector<std::uint32_t>& table) {
  const std::size_t m = pattern.size();
  // Unlike CaselessLiteral::find, an empty pattern matches at 0.
  if (m == 0) return 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != pattern[k]) k = table[k - 1];
    if (text[i] == pattern[k]) ++k;
    // Returning at the first full match keeps k below m, so pattern[k] stays in range; the table
    // must be the one built from this pattern.
    if (k == m) return i + 1 - m;
  }
  return std::nullopt;
}

}  // namespace tevra::search
