// Percent-decoding of URL paths: "%" followed by two hexadecimal digits (either case) becomes
// that byte; any other "%" stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tevra::util {

// The decoded bytes, whatever they are.
std::string percent_decode_bytes(std::string_view text);
// The decoded text with invalid UTF-8 replaced.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tevra::util
