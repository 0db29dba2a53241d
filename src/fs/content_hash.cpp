#include "fs/content_hash.h"

#include <bit>
#include <cstring>

#include "util/siphash.h"

namespace tevra::fs {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

}  // namespace

std::string content_hash_hex(std::string_view text) {
  ContentHasher hasher;
  hasher.update(text);
  return hasher.finish_hex();
}

ContentHasher::ContentHasher()
    : v0_(0x736f6d6570736575ULL),
      v1_(0x646f72616e646f6dULL),
      v2_(0x6c7967656e657261ULL),
      v3_(0x7465646279746573ULL) {}

void ContentHasher::compress(std::uint64_t m) {
  v3_ ^= m;
  // One compression round (the "1" of SipHash-1-3).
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

void ContentHasher::update(std::string_view bytes) {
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
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    compress(m);
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n) tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_++);
}

std::string ContentHasher::finish_hex() {
  update(std::string_view("\xFF", 1));
  compress(tail_ | (length_ & 0xff) << 56);
  v2_ ^= 0xff;
  // Three finalisation rounds: compress() with a zero word is exactly one round.
  for (int i = 0; i < 3; ++i) compress(0);
  return util::hex16(v0_ ^ v1_ ^ v2_ ^ v3_);
}

}  // namespace tevra::fs
