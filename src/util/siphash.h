// SipHash-1-3: the 64-bit form for content hashes and path locks, the 128-bit form for the
// page's asset tables. The hasher takes its input in pieces of any size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevra::util {

class SipHasher13 {
 public:
  // `wide`: the 128-bit variant.
  SipHasher13(std::uint64_t k0, std::uint64_t k1, bool wide = false);

  void update(std::string_view bytes);
  // The hasher is spent after either.
  std::uint64_t finish64();
  // {h1, h2}: the first and second 64-bit halves of the 128-bit output.
  std::array<std::uint64_t, 2> finish128();

 private:
  void compress(std::uint64_t m);
  void finish_message();

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // bytes not yet forming a whole 8-byte word, little-endian
  unsigned tail_len_ = 0;     // how many of them
  std::uint64_t length_ = 0;  // bytes fed in all
};

std::uint64_t siphash13_64(std::string_view bytes, std::uint64_t k0, std::uint64_t k1);
std::array<std::uint64_t, 2> siphash13_128(std::string_view bytes, std::uint64_t k0,
                                           std::uint64_t k1);

// 16 lowercase hexadecimal digits.
std::string hex16(std::uint64_t value);

}  // namespace tevra::util
