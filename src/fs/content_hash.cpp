/*
 * Hashes text whole or in pieces through the same hasher, so both ways give the same digits.
 */
#include "fs/content_hash.h"

namespace tevra::fs {

std::string content_hash_hex(std::string_view text) {
  ContentHasher hasher;
  hasher.update(text);
  return hasher.finish_hex();
}

std::string ContentHasher::finish_hex() {
  hasher_.update(std::string_view("\xFF", 1));
  return util::hex16(hasher_.finish64());
}

}  // namespace tevra::fs
