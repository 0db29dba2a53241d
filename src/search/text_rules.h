// The text rules shared by the needle and the documents of a content search: white space,
// terms, lower-casing (Unicode's full mapping with final sigma), word starts, and the snippet
// cut around a match with its position map. Every position and length is a count of UTF-16
// code units; every function is pure and safe to call from any number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevra::search {

using Utf16 = std::u16string;
using Utf16View = std::u16string_view;

// The white space of the search: tested one code unit at a time; U+0085 is not in it.
constexpr bool is_search_whitespace(char16_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000 || unit == 0xFEFF;
}

// The maximal runs without white space, in order (views into `text`).
std::vector<Utf16View> split_utf16_whitespace_to_vec(Utf16View text);

// Characters of a text: a surrogate pair counts once, an unpaired surrogate once.
std::size_t term_char_count(Utf16View term);

// Lower-cases a text given as characters (Unicode scalar values).
std::u32string lowercase_for_search(std::u32string_view chars);

// Lower-cases runs between unpaired surrogates; the unpaired surrogates stay in place.
Utf16 fold_utf16_for_search(Utf16View text);

// A needle prepared for phrase matching: its folded text and the folded positions at which a
// word must start (0 first, then the start of every one-character term after the first).
struct PreparedPhrase {
  Utf16 folded;
  std::vector<std::size_t> boundaries;
};
PreparedPhrase split_needle_terms(Utf16View text);

// The texts joined with one U+0020 between neighbours.
Utf16 join_utf16_with_space(const std::vector<Utf16>& parts);

// Whether a word starts at `position` of `text`. Works on UTF-16 text and on ASCII-only bytes
// (whose bytes are their own code units).
bool is_boundary_before(Utf16View text, std::size_t position);
bool is_boundary_before(std::string_view ascii, std::size_t position);
// The same for valid UTF-8 at a byte position that starts a character.
bool is_boundary_before_utf8(std::string_view utf8, std::size_t position);

// Units of context a snippet shows after its match.
inline constexpr std::size_t kSnippetUnitsAfter = 60;

// The snippet shown for a hit: up to 40 units before the match and 60 after it, line feeds
// made spaces (runs of them one space), "..." where the document goes on, white space trimmed.
struct Snippet {
  Utf16 units;
  std::size_t window_start = 0;  // source positions [window_start, window_end)
  std::size_t window_end = 0;
  std::vector<std::size_t> map;  // output position of each source position of the window, and
                                 // of its end
  std::size_t trim = 0;          // white-space units removed at the start
};
Snippet build_snippet(Utf16View document, std::size_t start, std::size_t length);
Snippet build_snippet(std::string_view ascii_document, std::size_t start, std::size_t length);

// The snippet range [start, end) of a match at document position `start`, clipped at the
// window's end; none when the match does not start inside the window.
std::optional<std::pair<std::size_t, std::size_t>> map_snippet_range(const Snippet& snippet,
                                                                     std::size_t start,
                                                                     std::size_t length);

// --- Lower-casing of whole documents, with the positions needed to map back. ---

// The full lower-case mapping of one character outside of any context (sigma gives U+03C3).
// Answers the number of characters written to `out` (at most 3).
std::size_t lowercase_char(char32_t c, char32_t out[3]);

// The lower case of a capital sigma in its context: final sigma when a cased character comes
// before it and none after it (case-ignorable characters skipped both ways), else small sigma.
// `before` and `after` answer the neighbouring characters one at a time, walking away from the
// sigma, and nothing at the text's end.
char32_t lowercase_capital_sigma(const std::function<std::optional<char32_t>()>& before,
                                 const std::function<std::optional<char32_t>()>& after);

// A document text lower-cased, with, when any character changed its length, the document
// range [starts[i], ends[i]) of the character that produced lowered unit i.
struct LoweredText {
  Utf16 text;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
  bool has_lists() const { return !starts.empty(); }
};
LoweredText lower_with_positions(Utf16View document);

// --- Unicode text conversions the search needs. ---

// UTF-16 of valid UTF-8 (the readers answer valid UTF-8).
Utf16 utf8_to_utf16(std::string_view utf8);
// The number of UTF-16 units of valid UTF-8.
std::size_t utf16_length_of_utf8(std::string_view utf8);
// Whether every byte is ASCII.
bool is_ascii(std::string_view bytes);
// Whether the text is well-formed UTF-16 (no unpaired surrogate).
bool is_well_formed_utf16(Utf16View text);
// The characters of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::u32string utf16_to_chars(Utf16View text);
void append_utf16(Utf16& out, char32_t c);

}  // namespace tevra::search
