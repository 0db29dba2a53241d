// Percent-decoding of URL paths: "%" followed by two hexadecimal digits (either case) becomes
// that byte; any other "%" stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::util {

// The decoded bytes, whatever they are.
std::string percent_decode_bytes(std::string_view text);
// The decoded text with invalid UTF-8 replaced.
std::string percent_decode_lossy(std::string_view text);
// The decoded text of a request header, or nothing when a "%" begins no escape or the bytes are
// not UTF-8: a header the page encoded is never guessed at.
std::optional<std::string> percent_decode_header(std::string_view value);

}  // namespace tevra::util
