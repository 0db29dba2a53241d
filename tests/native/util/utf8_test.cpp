// The shared UTF-8 decoder and encoder against the lossy reading the rest of the program uses:
// decoding then encoding again gives exactly the lossy text, an invalid sequence being one
// U+FFFD of the length of its maximal ill-formed subpart.
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace tevra::util {
namespace {

TEST(Utf8Decoding, DecodesAsTheLossyReadingDoes) {
  const struct {
    std::string bytes;
    std::u32string characters;
  } cases[] = {
      {"", U""},
      {"plain ascii", U"plain ascii"},
      {"caf\xC3\xA9 \xC3\x9F \xCE\xA3\xCF\x82", U"caf\u00E9 \u00DF \u03A3\u03C2"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", U"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80!", U"\U0001F600!"},
      {"a\xFF"
       "b",
       U"a\uFFFDb"},                            // a byte that never starts a sequence
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // an overlong form: each byte alone
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE6\x97"
       "x",
       U"\uFFFDx"},                   // a cut-off sequence is one U+FFFD
      {"x\xF0\x9F\x98", U"x\uFFFD"},  // cut off at the end
  };
  for (const auto& c : cases) {
    const std::u32string decoded = decode_utf8(c.bytes);
    EXPECT_EQ(decoded, c.characters) << c.bytes;
    std::string encoded;
    std::size_t bytes = 0;
    for (const char32_t character : decoded) {
      append_utf8(encoded, character);
      bytes += utf8_length(character);
    }
    EXPECT_EQ(encoded, utf8_lossy(c.bytes)) << c.bytes;
    EXPECT_EQ(bytes, encoded.size()) << c.bytes;
  }
}

}  // namespace
}  // namespace tevra::util
