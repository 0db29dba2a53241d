// The direct JSON writer against the JSON library: the same text for the same value, every
// escape at every place of the vectorised scan, and invalid UTF-8 read as U+FFFD.
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/utf8.h"

namespace tevra::util {
namespace {

using Json = nlohmann::ordered_json;

std::string library_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonWriter, WritesWhatTheLibraryWritesForTheSameValue) {
  JsonWriter writer;
  writer.begin_object()
      .key("name")
      .string("Caf\xC3\xA9 \"quoted\" back\\slash")
      .key("list")
      .begin_array()
      .integer(std::numeric_limits<std::int64_t>::min())
      .unsigned_integer(std::numeric_limits<std::uint64_t>::max())
      .number(0.1)
      .number(1700000000123.0)
      .number(-0.0)
      .number(1e300)
      .boolean(true)
      .boolean(false)
      .null()
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("nested")
      .json(Json{{"b", 1}, {"a", "x"}})
      .key("")
      .valid_string("東京 🙂")
      .end_object();
  const Json expected = {
      {"name", "Caf\xC3\xA9 \"quoted\" back\\slash"},
      {"list",
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), 0.1,
        1700000000123.0, -0.0, 1e300, true, false, nullptr, Json::object(), Json::array()}},
      {"nested", {{"b", 1}, {"a", "x"}}},
      {"", "東京 🙂"}};
  EXPECT_EQ(writer.take(), library_text(expected));

  // Not finite: null, as the answers write it.
  writer.begin_array().number(std::nan("")).number(INFINITY).end_array();
  EXPECT_EQ(writer.take(), "[null,null]");
}

// Every character that needs an escape, at every offset around the 16-byte steps, in text
// beyond ASCII and not.
TEST(JsonWriter, EscapesEveryControlCharacterAtEveryOffset) {
  for (int c = 0; c < 0x80; ++c) {
    for (std::size_t offset = 0; offset < 40; offset += 3) {
      std::string text(offset, 'a');
      text += static_cast<char>(c);
      text += "tail\xC3\xA9 and more text after it";
      for (const bool valid : {false, true}) {
        JsonWriter writer;
        valid ? writer.valid_string(text) : writer.string(text);
        ASSERT_EQ(writer.take(), library_text(Json(text))) << c << " at " << offset;
      }
    }
  }
}

TEST(JsonWriter, InvalidUtf8ReadsAsReplacementCharacters) {
  const std::string cases[] = {
      "\xFF",
      "a\xC3",
      "\xC0\x80",
      "\xED\xA0\x80x",
      "ok \xE6\x9D",
      "\xF4\x90\x80\x80",
      std::string(20, 'x') + "\x80" + std::string(20, 'y'),
  };
  for (const std::string& text : cases) {
    JsonWriter writer;
    writer.string(text);
    const Json read = Json::parse(writer.take());
    EXPECT_EQ(read.get<std::string>(), utf8_lossy(text)) << text;
  }
}

// A snippet's code units travel as one string. Every well-formed text reads as the library
// writes its UTF-8 form; a surrogate without its partner (a window cut through a pair) is kept
// as its own escape, which a JSON reader gives back as that one unit.
TEST(JsonWriter, Utf16StringsKeepEveryCodeUnit) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  const std::vector<Case> cases = {
      {u"", "\"\""},
      {u"plain \"q\" back\\slash\ttab\nline\b\f\x01\x1f\x7f", ""},
      {u"Caf\u00e9 \u00ff\u07ff \u0800\u6771\uffff", ""},
      {u"pair \U0001F600 end", ""},
      {u"\U0010FFFF\U00010000", ""},
      {u"cut \xD83D", "\"cut \\ud83d\""},
      {u"\xDE00 cut", "\"\\ude00 cut\""},
      {u"\xDE00\xD83D", "\"\\ude00\\ud83d\""},
      {u"\xD83Dx\xD83D\xD83D\xDE00", "\"\\ud83dx\\ud83d\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    JsonWriter writer;
    writer.begin_array().utf16_string(c.units).end_array();
    std::string expected = c.text;
    if (expected.empty()) {
      std::string utf8;
      for (std::size_t i = 0; i < c.units.size(); ++i) {
        char32_t code = c.units[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (c.units[++i] - 0xDC00);
        }
        append_utf8(utf8, code);
      }
      expected = library_text(Json(utf8));
    }
    EXPECT_EQ(writer.take(), "[" + expected + "]") << expected;
  }
}

}  // namespace
}  // namespace tevra::util
