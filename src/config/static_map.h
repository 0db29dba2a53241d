// Lookup in the build's perfect-hash maps: one hash of the key and one comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/siphash.h"

namespace tevra::config {

struct PerfectHashIndex {
  std::uint32_t g, f1, f2;
};

inline PerfectHashIndex perfect_hash(std::string_view key, std::uint64_t hash_key) {
  const auto h = util::siphash13_128(key, 0, hash_key);
  return {static_cast<std::uint32_t>(h[0] >> 32), static_cast<std::uint32_t>(h[0]),
          static_cast<std::uint32_t>(h[1])};
}

// The entry index for `key`, to be confirmed by comparing the entry's key.
inline std::optional<std::size_t> perfect_hash_slot(PerfectHashIndex index, std::uint32_t d1,
                                                    std::uint32_t d2, std::size_t entries) {
  if (entries == 0) return std::nullopt;
  const std::uint32_t slot = d2 + index.f1 * d1 + index.f2;  // wraps, by design
  return slot % static_cast<std::uint32_t>(entries);
}

}  // namespace tevra::config
