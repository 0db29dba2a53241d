// The ranged file stream the engine reads answers from: it gives the bytes asked for and no
// more when the file grows, ends early when it shrinks, and lets its file and what it keeps
// alive go once it is closed.
#include "platform/file_range_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "test_support/fake_shell.h"
#include "test_support/files.h"

namespace tevra::platform {
namespace {

using testing::TempDir;
using testing::write_file;

std::string drain(GInputStream* stream) {
  std::string out;
  char chunk[3];  // small, so that a read stops inside the range as well as at its end
  for (;;) {
    GErrorOut error;
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, error.out());
    EXPECT_FALSE(error) << (error ? error->message : "");
    if (got <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

UniqueFd open_read(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(FileRangeStream, GivesTheRangeEvenWhenTheFileChangesWhileItIsRead) {
  TempDir dir;
  const auto file = dir / "picture.png";
  const struct {
    std::string before;
    std::uint64_t length;
    std::string appended;  // written after the stream was made
    bool shrink;
    std::string expected;
  } cases[] = {
      {"0123456789", 10, "", false, "0123456789"},
      {"0123456789", 10, "grown", false, "0123456789"},  // cut at the size answered
      {"0123456789", 4, "", false, "0123"},
      {"0123456789", 10, "", true, "01234"},  // ends early, never blocks
      {"", 0, "late", false, ""},
  };
  for (const auto& c : cases) {
    write_file(file, c.before);
    auto stream = file_range_stream(open_read(file), c.length);
    if (!c.appended.empty()) std::ofstream(file, std::ios::app) << c.appended;
    if (c.shrink) std::filesystem::resize_file(file, 5);
    EXPECT_EQ(drain(stream.get()), c.expected) << c.before << " + " << c.appended;
  }
}

TEST(FileRangeStream, LetsItsFileAndWhatItKeepsGoOnceClosed) {
  TempDir dir;
  write_file(dir / "a.png", "abc");
  auto slot = std::make_shared<int>(1);
  std::weak_ptr<int> watched = slot;
  auto stream = file_range_stream(open_read(dir / "a.png"), 3, std::move(slot));
  EXPECT_FALSE(watched.expired());
  EXPECT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
  EXPECT_TRUE(watched.expired());

  // A stream dropped without being read lets them go too.
  auto other = std::make_shared<int>(2);
  std::weak_ptr<int> watched_other = other;
  file_range_stream(open_read(dir / "a.png"), 3, std::move(other)).reset();
  EXPECT_TRUE(watched_other.expired());
}

}  // namespace
}  // namespace tevra::platform
