// SipHash-1-3: the 64-bit form for content hashes, the 128-bit form for the asset tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevra::util {

std::uint64_t siphash13_64(std::string_view bytes, std::uint64_t k0, std::uint64_t k1);

// Answers {h1, h2}: the first and second 64-bit halves of the 128-bit output.
std::array<std::uint64_t, 2> siphash13_128(std::string_view bytes, std::uint64_t k0,
                                           std::uint64_t k1);

// 16 lowercase hexadecimal digits.
std::string hex16(std::uint64_t value);

}  // namespace tevra::util
