// UTF-8 checks and lossy decoding (each maximal invalid subsequence becomes one U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevra::util {

// One step of UTF-8 decoding at a byte >= 0x80.
enum class Utf8Step { valid, invalid, incomplete };

struct Utf8Scan {
  Utf8Step kind;
  // The bytes of the valid sequence, of the maximal ill-formed subpart, or present so far.
  std::size_t length;
};

// Classifies the sequence that starts at p[0] (a byte >= 0x80), with `available` bytes left.
// "incomplete" means the bytes so far could still start a valid sequence, which matters to a
// reader that decodes a stream piece by piece.
Utf8Scan utf8_scan_at(const unsigned char* p, std::size_t available);

bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Valid input is answered unchanged; `lossy` tells whether anything was replaced.
std::string utf8_lossy(std::string_view bytes, bool* lossy = nullptr);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The bytes UTF-8 takes for the code point.
constexpr std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Appends the code point's UTF-8 bytes.
void append_utf8(std::string& out, char32_t c);

// The code point whose sequence starts at byte `at` (< bytes.size()), and in `length` the bytes
// it takes; U+FFFD for an invalid or cut-off sequence, `length` then its maximal ill-formed
// subpart, as utf8_lossy reads it.
// decode_utf8_at past its ASCII step, which is inline because matchers meet ASCII most.
char32_t decode_utf8_sequence_at(std::string_view bytes, std::size_t at, std::size_t* length);
inline char32_t decode_utf8_at(std::string_view bytes, std::size_t at, std::size_t* length) {
  const auto byte = static_cast<unsigned char>(bytes[at]);
  if (byte < 0x80) {
    *length = 1;
    return byte;
  }
  return decode_utf8_sequence_at(bytes, at, length);
}

// Every code point of the text, an invalid sequence as one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

}  // namespace tevra::util
