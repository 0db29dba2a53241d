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

}  // namespace tevra::util
