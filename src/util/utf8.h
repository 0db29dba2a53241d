// UTF-8 checks and lossy decoding (each maximal invalid subsequence becomes one U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevra::util {

bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Valid input is answered unchanged; `lossy` tells whether anything was replaced.
std::string utf8_lossy(std::string_view bytes, bool* lossy = nullptr);

}  // namespace tevra::util
