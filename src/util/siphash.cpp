/*
 * Computes a keyed hash over input that arrives in pieces. The constructor mixes the two keys into
 * four state words, update() feeds whole 8-byte words to compress() and carries the remainder in
 * `tail_`, and one finish call closes the message and folds the state into the result. A hasher
 * made with `wide` belongs with finish128(), one without it with finish64().
 */
#include "util/siphash.h"

#include <bit>
#include <cstring>

namespace tevra::util {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1, bool wide)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL ^ (wide ? 0xee : 0)),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t m) {
  v3_ ^= m;
  // One compression round: the "1" of SipHash-1-3.
  v0_ += v1_;
  v1_ = rotl(v1_, 13);
  v1_ ^= v0_;
  v0_ = rotl(v0_, 32);
  v2_ += v3_;
  v3_ = rotl(v3_, 16);
  v3_ ^= v2_;
  v0_ += v3_;
  v3_ = rotl(v3_, 21);
  v3_ ^= v0_;
  v2_ += v1_;
  v1_ = rotl(v1_, 17);
  v1_ ^= v2_;
  v2_ = rotl(v2_, 32);
  v0_ ^= m;
}

void SipHasher13::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  length_ += n;
  while (tail_len_ != 0 && n > 0) {
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_);
    --n;
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  while (n >= 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    // Words count as little-endian on every host, so the hash does not depend on the machine.
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    compress(m);
    p += 8;
    n -= 8;
  }
  // If bytes remain here, `tail_len_` is 0: with 3 bytes carried over and 10 new ones, 5 complete
  // the old word and 5 land here.
  for (; n > 0; --n) tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_++);
}

void SipHasher13::finish_message() {
  // At most 7 bytes are pending, so the top byte is free for the length modulo 256: "abc" gives
  // 0x0300000000636261.
  compress(tail_ | (length_ & 0xff) << 56);
}

std::uint64_t SipHasher13::finish64() {
  finish_message();
  v2_ ^= 0xff;
  // Three finalisation rounds: compress() with a zero word is exactly one round.
  for (int i = 0; i < 3; ++i) compress(0);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::array<std::uint64_t, 2> SipHasher13::finish128() {
  finish_message();
  v2_ ^= 0xee;
  for (int i = 0; i < 3; ++i) compress(0);
  const std::uint64_t h1 = v0_ ^ v1_ ^ v2_ ^ v3_;
  // The second half continues from the state the first one left, so h1 must be taken before this.
  v1_ ^= 0xdd;
  for (int i = 0; i < 3; ++i) compress(0);
  const std::uint64_t h2 = v0_ ^ v1_ ^ v2_ ^ v3_;
  return {h1, h2};
}

std::uint64_t siphash13_64(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 hasher(k0, k1);
  hasher.update(bytes);
  return hasher.finish64();
}

std::array<std::uint64_t, 2> siphash13_128(std::string_view bytes, std::uint64_t k0,
                                           std::uint64_t k1) {
  SipHasher13 hasher(k0, k1, true);
  hasher.update(bytes);
  return hasher.finish128();
}

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the right, so leading zeros stay.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return out;
}

}  // namespace tevra::util
