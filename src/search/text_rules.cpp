/*
 * Lower-cases text for searching, finds terms and word boundaries, and cuts snippets whose ranges
 * can be traced back to the document. The folding functions for characters, UTF-16 needles and
 * whole documents share one character mapping and one rule for the Greek sigma, so a needle and a
 * document fold alike. The mapping comes from a table built once and then only read, with ICU
 * asked for the rest. A snippet is built first, together with a position map, and ranges of the
 * document are then translated through that map. The remaining functions convert, measure and
 * check UTF-8 and UTF-16.
 */
#include "search/text_rules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tevra::search {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kReplacement = 0xFFFD;
// Characters below this have their lower-case mapping in a table; the rest ask ICU each time.
constexpr char32_t kTableLimit = 0x20000;
// Lies above the last code point, so it cannot be mistaken for a mapping.
constexpr char32_t kMultiple = 0xFFFFFFFF;

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool is_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// ICU's full lower-case mapping of one character in the root locale, without context.
std::size_t icu_lowercase(char32_t c, char32_t out[3]) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  // On failure the character stands for itself, so the caller always gets at least one.
  if (U_FAILURE(status) || length <= 0 || length > 8) {
    out[0] = c;
    return 1;
  }
  std::size_t count = 0;
  for (int32_t i = 0; i < length && count < 3;) {
    UChar32 decoded;
    U16_NEXT_UNSAFE(lowered, i, decoded);
    out[count++] = static_cast<char32_t>(decoded);
  }
  return count;
}

// The single-character mappings of every character below kTableLimit, built on first use;
// kMultiple marks the few characters whose mapping is longer.
const std::vector<char32_t>& lowercase_table() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls only read it.
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> built(kTableLimit);
    for (char32_t c = 0; c < kTableLimit; ++c) {
      // An unpaired surrogate is kept away from ICU and maps to itself, so folding leaves it
      // unchanged.
      if (c >= 0xD800 && c <= 0xDFFF) {
        built[c] = c;
        continue;
      }
      if (c < 0x80) {
        built[c] = (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
        continue;
      }
      char32_t out[3];
      const std::size_t count = icu_lowercase(c, out);
      // U+0130 becomes "i" plus U+0307, two characters, so its slot holds kMultiple and
      // lowercase_char asks ICU for it each time.
      built[c] = count == 1 ? out[0] : kMultiple;
    }
    return built;
  }();
  return table;
}

bool is_cased(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED) != 0;
}
bool is_case_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE) != 0;
}
bool is_punctuation(char32_t c) {
  return u_ispunct(static_cast<UChar32>(c)) != 0;
}

// Final sigma: a cased character before (case-ignorable ones skipped) and none after.
// `before(i)` and `after(i)` walk the neighbouring characters; each answers none at the end.
template <class Before, class After>
char32_t sigma_for(Before before, After after) {
  // Each call must step one character further from the sigma, or these loops would not end. In
  // "ΑΣ'Α" the apostrophe is skipped, a cased letter is found behind it and the answer is the
  // small sigma; in "ΑΣ" nothing follows, so it is the final one.
  std::optional<char32_t> previous;
  while ((previous = before()) && is_case_ignorable(*previous)) {
  }
  if (!previous || !is_cased(*previous)) return kSmallSigma;
  std::optional<char32_t> next;
  while ((next = after()) && is_case_ignorable(*next)) {
  }
  if (next && is_cased(*next)) return kSmallSigma;
  return kFinalSigma;
}

// Decodes the character that starts at `i` (an unpaired surrogate stands for itself).
char32_t char_at(Utf16View text, std::size_t i, std::size_t* width) {
  // Needs an i inside the text. A width of 1 together with a surrogate value is how callers
  // recognise an unpaired one.
  const char16_t unit = text[i];
  if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
    *width = 2;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  *width = 1;
  return unit;
}

// Decodes the character that ends at `end` (exclusive).
char32_t char_before(Utf16View text, std::size_t end, std::size_t* width) {
  // Needs an end of at least 1; sigma_in_utf16 tests for 0 before it calls.
  const char16_t unit = text[end - 1];
  if (is_low_surrogate(unit) && end >= 2 && is_high_surrogate(text[end - 2])) {
    *width = 2;
    return 0x10000 + ((static_cast<char32_t>(text[end - 2]) - 0xD800) << 10) + (unit - 0xDC00);
  }
  *width = 1;
  return unit;
}

char32_t sigma_in_utf16(Utf16View text, std::size_t position) {
  // Both walks read the original document, because the lowered text does not yet hold what follows
  // the sigma. An unpaired surrogate is neither cased nor case-ignorable, so it ends a walk.
  std::size_t back = position;
  std::size_t forward = position + 1;
  return sigma_for(
      [&]() -> std::optional<char32_t> {
        if (back == 0) return std::nullopt;
        std::size_t width;
        const char32_t c = char_before(text, back, &width);
        back -= width;
        return c;
      },
      [&]() -> std::optional<char32_t> {
        if (forward >= text.size()) return std::nullopt;
        std::size_t width;
        const char32_t c = char_at(text, forward, &width);
        forward += width;
        return c;
      });
}

// Judges only the character that ends just before the position: in "foo-bar" 4 is a boundary,
// since "-" is punctuation, and 2 is not. The form for bytes widens a single byte to a unit, so
// that byte must be ASCII.
template <class Unit>
bool boundary_before(std::basic_string_view<Unit> text, std::size_t position) {
  if (position == 0) return true;
  const char16_t unit = static_cast<char16_t>(text[position - 1]);
  if (is_low_surrogate(unit) && position >= 2) {
    const char16_t high = static_cast<char16_t>(text[position - 2]);
    if (!is_high_surrogate(high)) return false;  // no character: U+FFFD is no punctuation
    return is_punctuation(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                          (unit - 0xDC00));
  }
  if (is_search_whitespace(unit)) return true;
  return is_punctuation(is_surrogate(unit) ? kReplacement : unit);
}

// Copies a window around the match, turns runs of newlines into one space and records where each
// unit went. A match at 100 opens the window at 60; one at 10 opens it at 0, without leading dots.
template <class Unit>
Snippet snippet_of(std::basic_string_view<Unit> document, std::size_t start, std::size_t length) {
  constexpr std::size_t kBefore = 40;
  constexpr std::size_t kAfter = kSnippetUnitsAfter;
  const std::size_t size = document.size();
  Snippet snippet;
  snippet.window_start = std::min(start >= kBefore ? start - kBefore : 0, size);
  // start + length + 60, saturating.
  std::size_t reach = start;
  const bool overflow = __builtin_add_overflow(reach, length, &reach) ||
                        __builtin_add_overflow(reach, kAfter, &reach);
  if (overflow) reach = SIZE_MAX;
  snippet.window_end = std::min(reach, size);
  if (snippet.window_end < snippet.window_start) snippet.window_end = snippet.window_start;

  Utf16& out = snippet.units;
  out.reserve(snippet.window_end - snippet.window_start + 8);
  if (snippet.window_start > 0) out += u"...";
  snippet.map.reserve(snippet.window_end - snippet.window_start + 1);
  for (std::size_t k = snippet.window_start; k < snippet.window_end; ++k) {
    // Taken before the unit is written, so a dropped newline shares the place of the unit after
    // it. For "a\n\nb" the text is "a b" and the map is 0, 1, 2, 2, 3.
    snippet.map.push_back(out.size());
    const char16_t unit = static_cast<char16_t>(document[k]);
    if (unit == u'\n') {
      // A newline that opens the window counts as the first of its run even if another stands
      // before the window, so it still leaves a space.
      if (k > snippet.window_start && document[k - 1] == '\n') continue;
      out.push_back(u' ');
    } else {
      out.push_back(unit);
    }
  }
  // One entry past the last unit lets a range that ends at window_end be looked up.
  snippet.map.push_back(out.size());
  if (reach < size) out += u"...";

  std::size_t front = 0;
  while (front < out.size() && is_search_whitespace(out[front])) ++front;
  std::size_t back = out.size();
  while (back > front && is_search_whitespace(out[back - 1])) --back;
  out = out.substr(front, back - front);
  // The map keeps its positions from before the trimming; map_snippet_range subtracts this amount.
  snippet.trim = front;
  return snippet;
}

}  // namespace

// The views point into the text, whose storage must outlive them. Empty or blank text gives an
// empty list.
std::vector<Utf16View> split_utf16_whitespace_to_vec(Utf16View text) {
  std::vector<Utf16View> terms;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_search_whitespace(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !is_search_whitespace(text[i])) ++i;
    // White space at the end of the text leaves begin equal to i, which would otherwise add an
    // empty term.
    if (i > begin) terms.push_back(text.substr(begin, i - begin));
  }
  return terms;
}

// A surrogate pair counts once, and so does an unpaired surrogate: "a" plus U+1F600 is three units
// but two characters, too few for run_scan.
std::size_t term_char_count(Utf16View term) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < term.size();) {
    std::size_t width;
    char_at(term, i, &width);
    i += width;
    ++count;
  }
  return count;
}

// Writes one to three characters and returns how many. It sees no neighbours, so callers must deal
// with the capital sigma before they come here. ASCII is answered without building the table.
std::size_t lowercase_char(char32_t c, char32_t out[3]) {
  if (c < 0x80) {
    out[0] = (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    return 1;
  }
  if (c < kTableLimit) {
    const char32_t mapped = lowercase_table()[c];
    if (mapped != kMultiple) {
      out[0] = mapped;
      return 1;
    }
  }
  return icu_lowercase(c, out);
}

// Offers the sigma rule to callers that decode text themselves; both functions start at the
// sigma's direct neighbours and move outwards.
char32_t lowercase_capital_sigma(const std::function<std::optional<char32_t>()>& before,
                                 const std::function<std::optional<char32_t>()>& after) {
  return sigma_for(before, after);
}

std::u32string lowercase_for_search(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // Has to come before lowercase_char, which would give the small sigma even at the end of a
    // word.
    if (c == kCapitalSigma) {
      std::size_t back = i;
      std::size_t forward = i + 1;
      out.push_back(sigma_for(
          [&]() -> std::optional<char32_t> {
            if (back == 0) return std::nullopt;
            return chars[--back];
          },
          [&]() -> std::optional<char32_t> {
            if (forward >= chars.size()) return std::nullopt;
            return chars[forward++];
          }));
      continue;
    }
    char32_t mapped[3];
    const std::size_t count = lowercase_char(c, mapped);
    out.append(mapped, count);
  }
  return out;
}

Utf16 fold_utf16_for_search(Utf16View text) {
  Utf16 out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // One run of well-formed text, lower-cased as a whole so that final sigma looks only
    // inside it.
    std::u32string run;
    while (i < text.size()) {
      std::size_t width;
      const char32_t c = char_at(text, i, &width);
      if (width == 1 && is_surrogate(text[i])) break;
      run.push_back(c);
      i += width;
    }
    for (const char32_t c : lowercase_for_search(run)) append_utf16(out, c);
    // Also steps over the surrogate when the run was empty, without which the outer loop would not
    // end.
    if (i < text.size()) out.push_back(text[i++]);  // the unpaired surrogate, unchanged
  }
  return out;
}

// Folds the text and lists offsets into the folded form: 0, and the start of each later term that
// is one character long. "ab c" gives 0 and 3, while "ab cd" gives only 0.
PreparedPhrase split_needle_terms(Utf16View text) {
  PreparedPhrase phrase;
  phrase.boundaries.push_back(0);
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_search_whitespace(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && !is_search_whitespace(text[i])) ++i;
    if (begin > 0 && term_char_count(text.substr(begin, i - begin)) == 1) {
      // Measured on the folded prefix because folding can change the length: in U+0130, a space
      // and "x", the term starts at unit 2 as typed but at unit 3 once folded. Both small sigmas
      // take one unit, so cutting the text here does not alter the count.
      phrase.boundaries.push_back(fold_utf16_for_search(text.substr(0, begin)).size());
    }
  }
  phrase.folded = fold_utf16_for_search(text);
  return phrase;
}

Utf16 join_utf16_with_space(const std::vector<Utf16>& parts) {
  Utf16 out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The space depends on the index alone, so an empty part after the first still gets its
    // separator.
    if (i > 0) out.push_back(u' ');
    out += parts[i];
  }
  return out;
}

bool is_boundary_before(Utf16View text, std::size_t position) {
  return boundary_before(text, position);
}
bool is_boundary_before(std::string_view ascii, std::size_t position) {
  return boundary_before(ascii, position);
}

// The position must lie between two characters of valid UTF-8.
bool is_boundary_before_utf8(std::string_view utf8, std::size_t position) {
  if (position == 0) return true;
  if (static_cast<unsigned char>(utf8[position - 1]) < 0x80) {
    return boundary_before(utf8.substr(position - 1, 1), 1);
  }
  std::size_t begin = position - 1;
  // Steps back over at most three continuation bytes to the leader; for a four-byte character
  // begin stops at position - 4.
  while (begin > 0 && position - begin < 4 &&
         (static_cast<unsigned char>(utf8[begin]) & 0xC0) == 0x80) {
    --begin;
  }
  const Utf16 previous = utf8_to_utf16(utf8.substr(begin, position - begin));
  // The decoded character is one or two units, and asking at its end lets a surrogate pair be
  // judged as one character.
  return boundary_before(Utf16View(previous), previous.size());
}

Snippet build_snippet(Utf16View document, std::size_t start, std::size_t length) {
  return snippet_of(document, start, length);
}
Snippet build_snippet(std::string_view ascii_document, std::size_t start, std::size_t length) {
  return snippet_of(ascii_document, start, length);
}

std::optional<std::pair<std::size_t, std::size_t>> map_snippet_range(const Snippet& snippet,
                                                                     std::size_t start,
                                                                     std::size_t length) {
  // The start alone decides whether a range is shown; an end beyond the window is clipped to it.
  if (start < snippet.window_start || start >= snippet.window_end) return std::nullopt;
  std::size_t end = start;
  if (__builtin_add_overflow(end, length, &end)) end = SIZE_MAX;
  end = std::min(end, snippet.window_end);
  // For the document "  cat" with start 2 and length 3, the map gives 2 and 5, the trim is 2, and
  // the range becomes 0 to 3.
  const std::size_t from = snippet.map[start - snippet.window_start];
  const std::size_t to = snippet.map[end - snippet.window_start];
  // A range that began in white space trimmed from the front starts at 0.
  const auto shift = [&](std::size_t position) {
    return position >= snippet.trim ? position - snippet.trim : 0;
  };
  return std::make_pair(shift(from), shift(to));
}

// Empty lists in the result mean that positions agree in both texts. "a", U+0130, "b" lowers to
// four units, with starts 0, 1, 1, 2 and ends 1, 2, 2, 3.
LoweredText lower_with_positions(Utf16View document) {
  LoweredText lowered;
  lowered.text.reserve(document.size());
  bool changed_length = false;
  std::size_t i = 0;
  // Lists are built lazily: until a character changes its length, unit k of the lowered text
  // came from unit k of the document.
  const auto start_lists = [&] {
    changed_length = true;
    lowered.starts.reserve(document.size() + 16);
    lowered.ends.reserve(document.size() + 16);
    // Every character so far kept its width: each of its units carries its range.
    for (std::size_t k = 0; k < i;) {
      std::size_t width;
      char_at(document, k, &width);
      for (std::size_t unit = 0; unit < width; ++unit) {
        lowered.starts.push_back(static_cast<std::uint32_t>(k));
        lowered.ends.push_back(static_cast<std::uint32_t>(k + width));
      }
      k += width;
    }
  };
  while (i < document.size()) {
    const char16_t unit = document[i];
    if (unit < 0x80) {
      lowered.text.push_back(unit >= u'A' && unit <= u'Z' ? unit + 0x20 : unit);
      if (changed_length) {
        lowered.starts.push_back(static_cast<std::uint32_t>(i));
        lowered.ends.push_back(static_cast<std::uint32_t>(i + 1));
      }
      ++i;
      continue;
    }
    std::size_t width;
    const char32_t c = char_at(document, i, &width);
    char32_t mapped[3];
    std::size_t count;
    if (c == kCapitalSigma) {
      mapped[0] = sigma_in_utf16(document, i);
      count = 1;
    } else {
      count = lowercase_char(c, mapped);
    }
    const std::size_t before = lowered.text.size();
    for (std::size_t k = 0; k < count; ++k) append_utf16(lowered.text, mapped[k]);
    const std::size_t written = lowered.text.size() - before;
    // A mapping that keeps its width needs no lists. Once they exist, each later unit must add its
    // pair, ASCII included, or the lists would fall out of step with the text.
    if (!changed_length && written != width) {
      // Lists cover everything written before this character.
      lowered.text.resize(before);
      start_lists();
      for (std::size_t k = 0; k < count; ++k) append_utf16(lowered.text, mapped[k]);
    }
    if (changed_length) {
      // Each unit written carries the range of its whole source character, so a match that begins
      // or ends inside an expansion still maps to complete characters.
      for (std::size_t k = 0; k < written; ++k) {
        lowered.starts.push_back(static_cast<std::uint32_t>(i));
        lowered.ends.push_back(static_cast<std::uint32_t>(i + width));
      }
    }
    i += width;
  }
  return lowered;
}

// Reverses char_at: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose low ten
// bits give DE00. Smaller values, unpaired surrogates included, are written as they are.
void append_utf16(Utf16& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

Utf16 utf8_to_utf16(std::string_view utf8) {
  Utf16 out;
  // Enough for the whole result, as no character takes more UTF-16 units than UTF-8 bytes.
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
    } else if (b < 0xE0 && i + 1 < size) {
      out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F)));
      i += 2;
    } else if (b < 0xF0 && i + 2 < size) {
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Continuation bytes are masked but not
      // checked, so the input has to be valid.
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                          (bytes[i + 2] & 0x3F)));
      i += 3;
    } else if (i + 3 < size) {
      append_utf16(out, (static_cast<char32_t>(b & 0x07) << 18) |
                            (static_cast<char32_t>(bytes[i + 1] & 0x3F) << 12) |
                            (static_cast<char32_t>(bytes[i + 2] & 0x3F) << 6) |
                            (bytes[i + 3] & 0x3F));
      i += 4;
    } else {
      out.push_back(0xFFFD);  // cut short: only possible for input that was not valid
      break;
    }
  }
  return out;
}

// For valid text this equals the size utf8_to_utf16 would produce, without building it: C3 A9
// counts 2 - 1 = 1, and F0 9F 98 80 counts 4 - 3 + 1 = 2.
std::size_t utf16_length_of_utf8(std::string_view utf8) {
  // One unit per byte, less the continuation bytes (10xxxxxx), plus one for each leader of a
  // four-byte character (11110xxx): eight bytes at a time, each byte's top bit as its flag.
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  std::size_t units = utf8.size();
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t w;
    __builtin_memcpy(&w, utf8.data() + i, 8);
    // The shift brings each byte's second-highest bit under its top bit; bits that spill into the
    // neighbouring byte land low and are masked off.
    const std::uint64_t continuation = w & ~(w << 1) & kTopBits;
    const std::uint64_t four_byte = w & (w << 1) & (w << 2) & (w << 3) & kTopBits;
    // Counting the flags by a multiply: no popcount instruction is assumed.
    units -= static_cast<std::size_t>(((continuation >> 7) * 0x0101010101010101ULL) >> 56);
    // The multiply adds the eight flags up in the top byte; the sum is at most 8, so it fits.
    units += static_cast<std::size_t>(((four_byte >> 7) * 0x0101010101010101ULL) >> 56);
  }
  // Handles the last bytes, at most seven, by the same rule; each comparison subtracts or adds 0
  // or 1.
  for (; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    units -= (b & 0xC0) == 0x80;
    units += b >= 0xF0;
  }
  return units;
}

bool is_ascii(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  std::uint64_t accumulated = 0;
  while (size >= 32) {
    std::uint64_t words[4];
    __builtin_memcpy(words, data, 32);
    accumulated |= words[0] | words[1] | words[2] | words[3];
    // Tested after each block, so a long text with an early non-ASCII byte is given up at once.
    if (accumulated & 0x8080808080808080ULL) return false;
    data += 32;
    size -= 32;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return (accumulated & 0x8080808080808080ULL) == 0;
}

bool is_well_formed_utf16(Utf16View text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i])) {
      if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) return false;
      // Skips the low half of the pair, so a low surrogate seen by the loop itself has no partner.
      ++i;
    } else if (is_low_surrogate(text[i])) {
      return false;
    }
  }
  return true;
}

std::u32string utf16_to_chars(Utf16View text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width;
    const char32_t c = char_at(text, i, &width);
    // An unpaired surrogate becomes U+FFFD here, whereas fold_utf16_for_search keeps it as it is.
    out.push_back(width == 1 && is_surrogate(text[i]) ? kReplacement : c);
    i += width;
  }
  return out;
}

}  // namespace tevra::search
