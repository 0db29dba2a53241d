// The text readers: the decoding table, the hash agreement between the readers, the search
// limit, the streaming head, stability and the refusals.
#include "fs/text_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fs/content_hash.h"
#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

using namespace std::string_literals;
using tevra::testing::TempDir;
const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// Each ill-formed stretch becomes one U+FFFD per maximal subpart. F0 9F 98 is a valid start of a
// character and gives one, whereas in E0 80 80 the second byte can never follow E0, so all three
// bytes give one each.
TEST(Utf8Decoding, Table) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x80b" would
  // not be the byte 80 and a "b". The s suffix keeps the embedded NULs.
  const struct {
    std::string bytes, text;
    bool lossy;
  } cases[] = {
      {"", "", false},
      {"abc", "abc", false},
      {"\xEF\xBB\xBF# Title\r\n", "\xEF\xBB\xBF# Title\r\n", false},  // the BOM stays
      {"\xFF\xFE"
       "a\0"s,
       kR + kR + "a\0"s, true},              // UTF-16 BOM bytes
      {"ab\xE2\x82", "ab" + kR, true},       // cut three-byte char
      {"x" + kR, "x" + kR, true},            // a real U+FFFD
      {"\xE0\x80\x80", kR + kR + kR, true},  // overlong
      {"\xED\xA0\x80", kR + kR + kR, true},  // surrogate
      {"\xF0\x9F\x98"
       "x",
       kR + "x", true},  // maximal subpart
      {"\xC0\xAF", kR + kR, true},
      {"\xF4\x90\x80\x80", kR + kR + kR + kR, true},    // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},  // U+1F600
      {"a\x80"
       "b",
       "a" + kR + "b", true},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = decode_utf8_lossy(std::string_view(c.bytes));
    EXPECT_EQ(decoded.text, c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.lossy, c.lossy) << ::testing::PrintToString(c.bytes);
    // The std::string overload must give the same text as the string_view one.
    EXPECT_EQ(decode_utf8_lossy(std::string(c.bytes)).text, c.text);
  }
  // One unit each for "a", "é" and the euro sign, and a surrogate pair for U+1F600: 1 + 1 + 1 + 2
  // = 5.
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory.
class TextFiles : public ::testing::Test {
 protected:
  // Tests reuse a name for several cases, so each call has to leave exactly the given bytes in the
  // file. The path comes back as the string the readers take.
  std::string put(const std::string& name, std::string_view bytes) {
    const auto path = dir / name;
    testing::write_file(path, bytes);
    return path.string();
  }
  TempDir dir;
};

TEST_F(TextFiles, ReadAnswersTextHashAndFlags) {
  // An empty hash here means "compute it from the expected content"; the two literals pin the hash
  // function itself.
  const struct {
    std::string bytes, content, hash;
    bool lossy;
  } cases[] = {
      {"", "", "30406ea523c53def", false},
      {"abc", "abc", "ef09e0f4895a251d", false},
      {"\xFF\xFE"
       "a",
       kR + kR + "a", "", true},
      {"x\xE2\x82", "x" + kR, "", true},
  };
  for (const auto& c : cases) {
    const std::string path = put("note.md", c.bytes);
    auto read = read_text_file(path, false);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->content, c.content);
    // The hash covers the decoded text, not the raw bytes: for x E2 82 it is the hash of "x"
    // followed by U+FFFD.
    EXPECT_EQ(read->hash, c.hash.empty() ? content_hash_hex(c.content) : c.hash);
    EXPECT_EQ(read->lossy, c.lossy);
    EXPECT_TRUE(read->stable);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The integer division drops the part below a millisecond: 1999999 ns counts as 1 ms.
    EXPECT_EQ(read->mtime_ms, st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1000000);
  }
}

TEST_F(TextFiles, TimesBeforeTheEpochAreZero) {
  const std::string path = put("old.md", "x");
  // The first entry is the access time, the second the modification time. Nanoseconds count
  // forward even from negative seconds, so this is -31536000 s + 0.5 s, or -31535999500 ms, which
  // both readers must report as 0.
  const struct timespec times[2] = {{-86400 * 365, 500000000}, {-86400 * 365, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(read_text_file(path, false)->mtime_ms, 0);
  EXPECT_EQ(read_text_head(path, 0)->mtime_ms, 0);
}

TEST_F(TextFiles, SearchModeLimit) {
  const std::string fits = put("fits.md", std::string(kSearchReadLimit - 1, 'a'));
  const std::string over = put("over.md", std::string(kSearchReadLimit + 100, 'a'));
  auto whole = read_text_file(fits, true);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->content.size(), kSearchReadLimit - 1);
  // The number in the message is not the file size: it is 3 * 1048576 + 1, and the 300000000-byte
  // file in the next test gives the same one.
  EXPECT_EQ(read_text_file(over, true).error(),
            "file exceeds search read byte limit; observed 3145729 bytes");
  // Without search mode the same file is read in full.
  EXPECT_EQ(read_text_file(over, false)->content.size(), kSearchReadLimit + 100);
}

TEST_F(TextFiles, NotesLargerThanTheLimitAreRefusedBeforeTheyAreRead) {
  // Sparse files: their size is what counts, not the disk they take.
  const auto sized = [this](const std::string& name, std::uint64_t size) {
    const std::string path = put(name, "");
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this lambda
    // returns a string.
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
  };
  auto at_limit = read_text_file(sized("limit.md", kNoteReadLimit), false);
  ASSERT_TRUE(at_limit) << at_limit.error();
  // NUL is valid one-byte UTF-8, so the decoded size equals the file size. The limit itself is
  // still accepted; one byte more, 67108864 + 1, is refused with the file's real size in the
  // message.
  EXPECT_EQ(at_limit->content.size(), kNoteReadLimit);
  EXPECT_EQ(read_text_file(sized("over.md", kNoteReadLimit + 1), false).error(),
            "read rejected: file is larger than the 64 MiB limit for notes (67108865 bytes)");
  EXPECT_EQ(read_text_file(sized("huge.md", 300'000'000), false).error(),
            "read rejected: file is larger than the 64 MiB limit for notes (300000000 bytes)");
  // The search reads such a file in its own mode, up to its own limit.
  EXPECT_EQ(read_text_file(sized("huge.md", 300'000'000), true).error(),
            "file exceeds search read byte limit; observed 3145729 bytes");
}

// Both readers must refuse the same paths with the same words.
TEST_F(TextFiles, Refusals) {
  const std::string fifo = (dir / "pipe.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The ".." path is refused for that component, although neither "sub" nor the file exists;
  // opening it would have given the "No such file" error. The NUL path needs the s suffix, since a
  // C string would end after "a".
  const struct {
    std::string path, error;
  } cases[] = {
      {(dir / "missing.md").string(), "No such file or directory (os error 2)"},
      {dir.path().string(), "Is a directory (os error 21)"},
      {fifo, std::string(kNotRegularFile)},  // refused without blocking on the pipe
      {(dir / "sub" / ".." / "a.md").string(), std::string(kParentComponentRejected)},
      {(dir / "a\0.md"s).string(), std::string(kNulRejected)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text_file(c.path, false).error(), c.error) << c.path;
    EXPECT_EQ(read_text_head(c.path, 10).error(), c.error) << c.path;
  }
}

TEST_F(TextFiles, HeadStopsAtCharacterBoundaries) {
  // "a€b": the euro sign does not fit in 2 bytes, and "b" after it is not taken either.
  const std::string path = put("head.md",
                               "a\xE2\x82\xAC"
                               "b");
  // The limit counts bytes and the file has 1 + 3 + 1 = 5. Limits 2 and 3 end inside the euro sign
  // and fall back to "a"; 4 takes it whole.
  const struct {
    std::uint64_t limit;
    std::string head;
  } cases[] = {{0, ""},
               {1, "a"},
               {2, "a"},
               {3, "a"},
               {4, "a\xE2\x82\xAC"},
               {100,
                "a\xE2\x82\xAC"
                "b"}};
  for (const auto& c : cases) {
    auto head = read_text_head(path, c.limit);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->head, c.head) << c.limit;
    // The limit cuts only the returned head. Units, hash and flags describe the whole file, so
    // even limit 0 counts three units.
    EXPECT_EQ(head->utf16_units, 3u);
    EXPECT_EQ(head->hash, content_hash_hex("a\xE2\x82\xAC"
                                           "b"));
    EXPECT_FALSE(head->lossy);
    EXPECT_TRUE(head->stable);
  }
  auto empty = read_text_head(put("empty.md", ""), 10);
  EXPECT_EQ(empty->head, "");
  EXPECT_EQ(empty->utf16_units, 0u);
  // The same value the full reader gives for an empty file.
  EXPECT_EQ(empty->hash, "30406ea523c53def");
}

TEST_F(TextFiles, ReadersAgreeOnRandomBytes) {
  // Random texts mixing ASCII, valid multi-byte characters and stray bytes, with characters
  // straddling the 8 KiB read boundaries; all readers must decode and hash them alike.
  std::mt19937 random(11);
  const std::string pieces[] = {
      "a",    "\n",   "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
      "\xFF", "\x80", kR,         "\xF0\x9F"};
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    // Between 8000 and 27999 bytes, so a text can cross several read boundaries. The pieces differ
    // in length, which moves the characters around those boundaries from round to round.
    const std::size_t size = 8000 + random() % 20000;
    while (bytes.size() < size) bytes += pieces[random() % std::size(pieces)];
    // Odd rounds end with three of four bytes, which the readers can only settle at the end of the
    // file, as one U+FFFD.
    if (round % 2) bytes += "\xF0\x9F\x98";  // an unfinished character at the end
    const std::string path = put("random.md", bytes);
    const DecodedText expected = decode_utf8_lossy(std::string_view(bytes));
    auto whole = read_text_file(path, false);
    auto searched = read_text_file(path, true);
    // No effective limit, so the head has to be the whole text, while the next call stops one byte
    // short of 8 KiB.
    auto head = read_text_head(path, UINT64_MAX);
    auto small = read_text_head(path, 8191);
    ASSERT_TRUE(whole && searched && head && small);
    EXPECT_EQ(whole->content, expected.text);
    EXPECT_EQ(searched->content, expected.text);
    EXPECT_EQ(searched->hash, "");  // the search never compares it
    EXPECT_EQ(head->head, expected.text);
    EXPECT_EQ(expected.text.substr(0, small->head.size()), small->head);
    // A character has at most four bytes, so one that does not fit leaves at most three bytes of
    // the limit unused. Without this bound an empty head would pass the prefix check above.
    EXPECT_GE(small->head.size(), 8191u - 3);
    const std::string hash = content_hash_hex(expected.text);
    // The cut head takes part too: its hash, and its lossy flag below, must cover the text beyond
    // the cut.
    for (const auto& h : {whole->hash, head->hash, small->hash}) {
      EXPECT_EQ(h, hash);
    }
    for (const bool lossy : {whole->lossy, head->lossy, small->lossy}) {
      EXPECT_EQ(lossy, expected.lossy);
    }
    EXPECT_EQ(head->utf16_units, utf16_length(expected.text));
    EXPECT_EQ(small->utf16_units, head->utf16_units);
  }
}

TEST_F(TextFiles, FileGrowingDuringTheReadIsUnstable) {
  // 1 MiB makes the read long enough for the writer to append while it is under way.
  const std::string path = put("busy.md", std::string(1 << 20, 'x'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    while (!stop) (void)!::write(fd, "y", 1);  // a new size every few microseconds
    ::close(fd);
  });
  bool unstable_seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A single read may still see no change, so reads repeat until one is reported unstable or five
  // seconds have passed.
  while (!unstable_seen && std::chrono::steady_clock::now() < deadline) {
    auto read = read_text_file(path, false);
    // Growth during the read is no error: the read succeeds and only clears stable.
    ASSERT_TRUE(read) << read.error();
    unstable_seen = !read->stable;
  }
  // The flag must be set before the join, or the writer would loop on and the join would never
  // return. The join in turn has to come before path and stop go out of scope, as the thread uses
  // both by reference.
  stop = true;
  writer.join();
  EXPECT_TRUE(unstable_seen);
}

}  // namespace
}  // namespace tevra::fs
