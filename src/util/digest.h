// SHA-256 and standard base64, used for the page's script hashes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevra::util {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// Standard alphabet, with padding.
std::string base64(std::string_view bytes);

// "'sha256-<base64 of the digest>'", the form a security policy takes.
std::string csp_sha256_source(std::string_view bytes);

}  // namespace tevra::util
