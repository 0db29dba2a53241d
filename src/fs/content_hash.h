// The content hash that the file service, the content search and the page compare to tell
// that a file's text did not change: SipHash-1-3 under a zero 128-bit key over the text's
// UTF-8 bytes followed by one byte 0xFF, written as 16 lowercase hexadecimal digits.
//
//   content_hash_hex("")    == "30406ea523c53def"
//   content_hash_hex("abc") == "ef09e0f4895a251d"
//
// ContentHasher gives the same hash for a text fed in pieces (the streaming head reader).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/siphash.h"

namespace tevra::fs {

std::string content_hash_hex(std::string_view text);

class ContentHasher {
 public:
  // Feeds more bytes of the text.
  void update(std::string_view bytes) { hasher_.update(bytes); }
  // Appends the 0xFF terminator and answers the 16 hex digits; the hasher is spent afterwards.
  std::string finish_hex();

 private:
  util::SipHasher13 hasher_{0, 0};
};

}  // namespace tevra::fs
