// Image bytes: the size limit of reads (also for a file that grows while it is read), and
// writes and copies that never replace a file and leave no partial one behind.
#include "fs/binary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fs/image_policy.h"
#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "platform/unique_fd.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

// Each char is converted to an unsigned byte, so a negative one keeps its bit pattern and "\x89"
// arrives as 0x89.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Lays out a tracked root, notes, beside a folder outside it, elsewhere. The two k files sit on
// either side of a 1000-byte limit, taken.png is an occupied destination, and dir.png is a
// directory that carries an image's name.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first, so that a link in the temporary folder's own path cannot make the root and
    // the paths below it disagree.
    base = stdfs::canonical(dir.path());
    stdfs::create_directories(base / "notes" / "Plan.assets");
    stdfs::create_directories(base / "notes" / "dir.png");
    stdfs::create_directories(base / "elsewhere");
    write_file(base / "notes" / "k1000.png", std::string(1000, 'k'));
    write_file(base / "notes" / "k1001.png", std::string(1001, 'k'));
    write_file(base / "notes" / "Plan.assets" / "taken.png", "taken");
    write_file(base / "elsewhere" / "picked.JPG", "picked");
  }

  // Joins without normalising, so ".." components and embedded NUL bytes reach the function under
  // test unchanged.
  std::string p(const std::string& rel) const { return (base / rel).string(); }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Images, ReadSizeLimits) {
  // The refusal for text.md comes from its name alone: the fixture never creates that file, yet
  // the answer is not "No such file".
  const std::vector<std::string> roots = {p("notes")};
  const struct {
    std::string path;
    std::uint64_t max_bytes;
    std::optional<std::string> refusal;  // none: the whole file is answered
  } cases[] = {
      {p("notes/k1000.png"), 0, std::string(kMaxBytesZero)},
      // The image rule answers before the limit is looked at.
      {p("notes/text.md"), 0, std::string(kOnlyImageAssets)},
      {p("notes/k1001.png"), 1000, "image exceeds the maximum size: 1000 bytes"},
      {p("notes/k1000.png"), 1000, std::nullopt},
      {p("notes/k1000.png"), 1u << 30, std::nullopt},
  };
  for (const auto& c : cases) {
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and 1001 are refused. A limit of
    // zero is an error of its own, not a way to ask for no limit.
    const auto read = read_binary_file(c.path, roots, c.max_bytes);
    if (c.refusal) {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error(), *c.refusal);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, Bytes(1000, 'k'));
    }
  }
}

// A file that is longer than its size said when it was looked at: read up to the limit, never
// past it, and refused rather than cut short.
TEST_F(Images, ReadNeverPassesTheLimitOfAGrowingFile) {
  // Stands in for a file that changes between the size check and the read by passing an expected
  // size that differs from the real 1001 bytes. The descriptor is closed when the lambda returns.
  const auto read_with = [&](std::uint64_t expected_size, std::uint64_t max_bytes) {
    platform::UniqueFd file(::open(p("notes/k1001.png").c_str(), O_RDONLY | O_CLOEXEC));
    return detail::read_limited(file.get(), expected_size, max_bytes);
  };
  EXPECT_EQ(read_with(10, 1000).error(), "image exceeds the maximum size: 1000 bytes");
  // An expected size of zero must not be taken to mean an empty file; the read still goes on until
  // it meets the limit.
  EXPECT_EQ(read_with(0, 1000).error(), "image exceeds the maximum size: 1000 bytes");
  // The limit equals the real length, so the whole file is answered although only 10 bytes were
  // expected.
  EXPECT_EQ(read_with(10, 1001).value(), Bytes(1001, 'k'));
  EXPECT_EQ(read_with(2000, 5000).value(), Bytes(1001, 'k'));  // it shrank: what is there
}

TEST_F(Images, WriteRefusalsInOrder) {
  const std::string root = p("notes");
  // Apart from the root that is missing, the refused paths show which rule speaks: the ".." row
  // would resolve to a place inside the root and is still refused, a directory counts as an
  // existing file, and a missing parent folder is reported rather than created.
  const struct {
    std::string path, root, message;
  } cases[] = {
      {p("notes/Plan.assets/x.png\0"s), root, std::string(kNulRejected)},
      {p("notes/Plan.assets/../x.png"), root, std::string(kParentComponentRejected)},
      {p("notes/Plan.assets/x.txt"), root, std::string(kOnlyImagesWritten)},
      {p("elsewhere/x.png"), root, std::string(kEscapesRoot)},
      {"x.png", root, std::string(kEscapesRoot)},
      {p("notes/x.png"), p("missing"),
       "tracked root could not be resolved: No such file or "
       "directory (os error 2)"},
      {p("notes/Plan.assets/taken.png"), root, std::string(kFileAlreadyExists)},
      {p("notes/dir.png"), root, std::string(kFileAlreadyExists)},
      {p("notes/none/x.png"), root, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto written = write_binary_file(c.path, bytes_of("new"), c.root);
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.message) << c.path;
  }
  // A refusal must also leave the disk alone: the occupied file keeps its bytes and nothing
  // appears outside the root.
  EXPECT_EQ(read_file(base / "notes" / "Plan.assets" / "taken.png"), "taken");
  EXPECT_FALSE(stdfs::exists(base / "elsewhere" / "x.png"));
}

TEST_F(Images, WriteCreatesANewImage) {
  // The upper-case extension is accepted, and the file keeps the name exactly as given.
  ASSERT_TRUE(write_binary_file(p("notes/Plan.assets/img.PNG"), bytes_of("\x89PNG"), p("notes")));
  EXPECT_EQ(read_file(base / "notes" / "Plan.assets" / "img.PNG"), "\x89PNG");
  // A dangling link where the image would go is not followed to create its target.
  stdfs::create_symlink(base / "elsewhere" / "target.png", base / "notes" / "dangling.png");
  // Testing with stdfs::exists would follow the link, find no target and call the name free. The
  // link itself has to count as the existing file.
  EXPECT_EQ(write_binary_file(p("notes/dangling.png"), bytes_of("x"), p("notes")).error(),
            kFileAlreadyExists);
  EXPECT_FALSE(stdfs::exists(base / "elsewhere" / "target.png"));
}

TEST_F(Images, CopyRefusalsInOrder) {
  const std::string root = p("notes");
  // Shared by the rows that fail because of their source, so its absence after the loop shows that
  // none of them got as far as creating it.
  const std::string dest = p("notes/Plan.assets/copy.png");
  // Both names are checked before the source is opened: text.md does not exist, yet it is refused
  // for not being an image. dir.png passes the name check and fails only once it proves not to be
  // a regular file. Adding "\0"s appends a real NUL, where a plain "\0" would append nothing.
  const struct {
    std::string src, dest, message;
  } cases[] = {
      {p("elsewhere/picked.JPG"), dest + "\0"s, std::string(kNulRejected)},
      {p("elsewhere/../elsewhere/picked.JPG"), dest, std::string(kParentComponentRejected)},
      {p("elsewhere/picked.JPG"), p("notes/x/../copy.png"), std::string(kParentComponentRejected)},
      {p("notes/text.md"), dest, std::string(kOnlyImagesCopied)},
      {p("elsewhere/picked.JPG"), p("notes/copy.txt"), std::string(kOnlyImagesCopied)},
      {p("elsewhere/gone.png"), dest, "No such file or directory (os error 2)"},
      {p("notes/dir.png"), dest, std::string(kOnlyRegularImagesCopied)},
      {p("elsewhere/picked.JPG"), p("elsewhere/copy.png"), std::string(kEscapesRoot)},
      {p("elsewhere/picked.JPG"), p("notes/Plan.assets/taken.png"),
       std::string(kFileAlreadyExists)},
  };
  for (const auto& c : cases) {
    const auto copied = copy_file(c.src, c.dest, root);
    ASSERT_FALSE(copied) << c.src << " -> " << c.dest;
    EXPECT_EQ(copied.error(), c.message) << c.src << " -> " << c.dest;
  }
  EXPECT_EQ(read_file(base / "notes" / "Plan.assets" / "taken.png"), "taken");
  EXPECT_FALSE(stdfs::exists(dest));
}

TEST_F(Images, CopyTakesASourceFromAnywhere) {
  // A link named like an image that leads to a text file is no image.
  write_file(base / "elsewhere" / "text.md", "text");
  stdfs::create_symlink(base / "elsewhere" / "text.md", base / "elsewhere" / "fake.png");
  // The source is judged by the file its link leads to, so the ".png" in the link's name does not
  // help.
  EXPECT_EQ(copy_file(p("elsewhere/fake.png"), p("notes/f.png"), p("notes")).error(),
            kOnlyImagesCopied);

  // Only the destination has to lie inside the root; the source is taken from outside it.
  ASSERT_TRUE(copy_file(p("elsewhere/picked.JPG"), p("notes/Plan.assets/copy.jpg"), p("notes")));
  EXPECT_EQ(read_file(base / "notes" / "Plan.assets" / "copy.jpg"), "picked");
  // The source is still there with its bytes, so this was a copy and not a move.
  EXPECT_EQ(read_file(base / "elsewhere" / "picked.JPG"), "picked");
}

}  // namespace
}  // namespace tevra::fs
