// File names that are not UTF-8 carried to the page and back: every name, valid or not, comes
// back as its own bytes, and no two names share a text.
#include "util/path_text.h"

#include <gtest/gtest.h>

#include <set>

#include "util/utf8.h"

namespace tevra::util {
namespace {

// The escaped form of one byte.
std::string escaped(unsigned char byte) {
  std::string out;
  append_utf8(out, kPathByteBase + byte);
  return out;
}

TEST(PathText, CarriesEveryNameBackToItsOwnBytes) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"notes/plan.md", "notes/plan.md"},
      {"caf\xC3\xA9.md", "caf\xC3\xA9.md"},                                    // valid UTF-8 passes
      {"caf\xEF\xBF\xBD.md", "caf\xEF\xBF\xBD.md"},                            // a real U+FFFD too
      {"caf\xE9.md", "caf" + escaped(0xE9) + ".md"},                           // Latin-1
      {"\xC0\xAF", escaped(0xC0) + escaped(0xAF)},                             // overlong
      {"\xED\xA0\x80", escaped(0xED) + escaped(0xA0) + escaped(0x80)},         // a surrogate
      {"x\xF0\x9F\x98", "x" + escaped(0xF0) + escaped(0x9F) + escaped(0x98)},  // cut off
      // A name that holds an escape's own code point is escaped byte by byte, so that it
      // cannot be read as the byte that code point stands for.
      {escaped(0xE9), escaped(0xF4) + escaped(0x8F) + escaped(0xBF) + escaped(0xA9)},
  };
  for (const auto& c : cases) {
    const std::string text = path_to_text(c.bytes);
    EXPECT_EQ(text, c.text) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(text)) << c.bytes;
    EXPECT_EQ(text_to_path(text), c.bytes) << c.bytes;
    EXPECT_EQ(has_escaped_path_bytes(text), text != c.bytes) << c.bytes;
  }
}

TEST(PathText, NoTwoNamesShareATextAmongEveryShortByteString) {
  // Every string of up to two bytes from a set that mixes ASCII, lead, continuation and
  // never-valid bytes, with the escape's own encoding beside them.
  const std::string alphabet = std::string("a\x80\xBF\xC3\xA9\xE9\xEF\xF4\x8F\xFF", 10);
  std::vector<std::string> names = {"", escaped(0x80), escaped(0xFF), "\xEF\xBF\xBD"};
  for (const char first : alphabet) {
    names.emplace_back(1, first);
    for (const char second : alphabet) names.push_back(std::string{first, second});
  }
  std::set<std::string> texts;
  for (const auto& name : names) {
    const std::string text = path_to_text(name);
    EXPECT_EQ(text_to_path(text), name);
    EXPECT_TRUE(texts.insert(text).second) << "two names share " << text;
  }
}

TEST(PathText, APathArgumentIsReadAsTheBytesItStandsFor) {
  EXPECT_EQ(read_path(nlohmann::json("caf" + escaped(0xE9) + ".md")).value(), "caf\xE9.md");
  EXPECT_EQ(read_path(nlohmann::json("caf\xEF\xBF\xBD.md")).value(), "caf\xEF\xBF\xBD.md");
  EXPECT_FALSE(read_path(nlohmann::json(3)).ok());
}

}  // namespace
}  // namespace tevra::util
