// The content hash: its published vectors, and the same hash however the text is fed.
#include "fs/content_hash.h"

#include <gtest/gtest.h>

#include <random>

#include "util/siphash.h"

namespace tevra::fs {
namespace {

TEST(ContentHash, Vectors) {
  EXPECT_EQ(content_hash_hex(""), "30406ea523c53def");
  EXPECT_EQ(content_hash_hex("abc"), "ef09e0f4895a251d");
}

TEST(ContentHash, PiecesGiveTheWholeTextsHash) {
  std::mt19937 random(7);
  for (const std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 4099u}) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    // The reference: the one-shot SipHash-1-3 of the text and its 0xFF terminator.
    const std::string expected = util::hex16(util::siphash13_64(text + '\xFF', 0, 0));
    EXPECT_EQ(content_hash_hex(text), expected) << size;
    ContentHasher hasher;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t piece = std::min<std::size_t>(random() % 11, text.size() - at);
      hasher.update(std::string_view(text).substr(at, piece));
      at += piece;
    }
    EXPECT_EQ(hasher.finish_hex(), expected) << size;
  }
}

}  // namespace
}  // namespace tevra::fs
