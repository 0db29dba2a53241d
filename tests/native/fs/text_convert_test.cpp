// Notes that are not UTF-8: the reader tells them apart from notes that only hold U+FFFD, and
// converting reads their bytes as what they are and writes them as UTF-8, never over a note
// that changed since the page read it.
#include "fs/text_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs/content_hash.h"
#include "fs/text_read.h"
#include "fs/text_save.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

// A byte order mark selects UTF-16; the cases without one are read as Windows-1252, except that
// valid UTF-8 sequences among them are kept, so C3 A9 stays one "é" while a lone E9 becomes
// another.
TEST(LegacyText, DecodesWhatTheBytesAre) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    std::string encoding;
  };
  // The UTF-16 cases pass explicit lengths because their bytes hold NULs, which would end a plain
  // literal. In the pair case 3D D8 42 DE gives the units D83D DE42, that is U+1F642; in the last
  // case the unpaired unit and the odd byte each become U+FFFD.
  const Case cases[] = {
      {"Latin-1 with CRLF", "caf\xE9 na\xEFve\r\n", "caf\xC3\xA9 na\xC3\xAFve\r\n", "Windows-1252"},
      {"Windows-1252 quotes and euro", "\x93quoted\x94 \x80",
       "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC", "Windows-1252"},
      {"UTF-8 with one Latin-1 byte", "caf\xC3\xA9 \xE9t\xC3\xA9", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9",
       "Windows-1252"},
      {"UTF-16LE with its mark", std::string("\xFF\xFEh\0i\0\n\0", 8), "hi\n", "UTF-16LE"},
      {"UTF-16BE with its mark", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9", "UTF-16BE"},
      {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x42\xDE", 6), "\xF0\x9F\x99\x82",
       "UTF-16LE"},
      {"UTF-16LE unpaired surrogate and a lone last byte", std::string("\xFF\xFE\x3D\xD8x\0y", 7),
       "\xEF\xBF\xBDx\xEF\xBF\xBD", "UTF-16LE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyText decoded = decode_legacy_text(c.bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.encoding, c.encoding);
  }
}

TEST(LegacyText, TheReaderTellsForeignBytesFromAReplacementCharacter) {
  TempDir dir;
  write_file(dir / "latin1.md", "caf\xE9\n");
  write_file(dir / "utf16.md", std::string("\xFF\xFEh\0", 4));
  write_file(dir / "holds-fffd.md", "a \xEF\xBF\xBD b\n");
  // Only the first element spells out std::pair: it fixes the list's type, and the bare braces
  // follow it.
  for (const auto& [name, replaced] :
       {std::pair{"latin1.md", true}, {"utf16.md", true}, {"holds-fffd.md", false}}) {
    auto read = read_text_file((dir / name).string(), false);
    ASSERT_TRUE(read) << read.error();
    // lossy is set whenever the text holds U+FFFD, even one the note really contains; replaced is
    // set only when decoding had to put one there.
    EXPECT_TRUE(read->lossy) << name;
    EXPECT_EQ(read->replaced, replaced) << name;
  }
}

TEST(LegacyText, ConvertsOnlyTheNoteThePageRead) {
  TempDir dir;
  const auto note = dir / "latin1.md";
  write_file(note, "caf\xE9\n");
  auto read = read_text_file(note.string(), false);
  ASSERT_TRUE(read);

  // Changed after the page read it: left as it stands.
  write_file(note, "caf\xE9 au lait\n");
  // read->hash still describes the first content, so it no longer matches the file and the
  // conversion must stop before writing.
  auto refused = convert_text_file_to_utf8(note.string(), read->hash);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChangedOnDisk);
  EXPECT_EQ(read_file(note), "caf\xE9 au lait\n");

  // A fresh read supplies the hash of the current content, which is what lets the same call go
  // through.
  read = read_text_file(note.string(), false);
  auto converted = convert_text_file_to_utf8(note.string(), read->hash);
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_EQ(read_file(note), "caf\xC3\xA9 au lait\n");
  EXPECT_EQ(converted->content, "caf\xC3\xA9 au lait\n");
  EXPECT_EQ(converted->encoding, "Windows-1252");
  // The returned hash belongs to the converted text, not to the lossy text that was read before.
  EXPECT_EQ(converted->hash, content_hash_hex(converted->content));
}

}  // namespace
}  // namespace tevra::fs
