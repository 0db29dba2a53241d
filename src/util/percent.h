// Percent-decoding of URL paths; invalid UTF-8 in the result is replaced.
#pragma once

#include <string>
#include <string_view>

namespace tevra::util {

std::string percent_decode_lossy(std::string_view text);

}  // namespace tevra::util
