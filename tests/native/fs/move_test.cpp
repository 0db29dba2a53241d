// Moving files and folders: the order of the refusals, "already exists" without replacing,
// the descendant guard, the answered time and the staging clean-up.
#include "fs/move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/relocation.h"
#include "fs/staging.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

constexpr std::string_view kMissing = "No such file or directory (os error 2)";

// Two tracked folders side by side, and a place outside both.
class Moves : public ::testing::Test {
 protected:
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    stdfs::create_directories(base / "one" / "sub" / "deep");
    stdfs::create_directories(base / "two");
    stdfs::create_directories(base / "outside");
    write_file(base / "one" / "a.md", "alpha");
    write_file(base / "one" / "sub" / "s.md", "sub");
    write_file(base / "two" / "taken.md", "taken");
    stdfs::create_directories(base / "two" / "taken-dir");
    write_file(base / "outside" / "o.md", "out");
    stdfs::create_symlink(base / "one" / "a.md", base / "one" / "link.md");
    stdfs::create_directory_symlink(base / "outside", base / "one" / "out-link");
    stdfs::create_directory_symlink(base / "one" / "sub", base / "one" / "sub-link");
  }

  std::string p(const std::string& rel) const { return (base / rel).string(); }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Moves, FileRefusalsInOrder) {
  const std::string one = p("one"), two = p("two");
  const struct {
    std::string from, to, from_root, to_root;
    std::string message;
  } cases[] = {
      // The ".." guard comes first, for `from` before `to`, even for a missing source.
      {p("one/../one/a.md"), p("two/x.md"), one, two, std::string(kParentComponentRejected)},
      {p("one/gone.md"), p("two/../x.md"), one, two, std::string(kParentComponentRejected)},
      {p("one/a.md") + "\0"s, p("two/x.md"), one, two, std::string(kNulRejected)},
      // Same text, before any disk access: even a missing source.
      {p("one/gone.md"), p("one/gone.md"), one, two, std::string(kMoveTargetIsSource)},
      {p("one/gone.md"), p("two/x.md"), one, two, std::string(kMissing)},
      {p("one/sub"), p("two/sub"), one, two, std::string(kMoveSourceNotRegular)},
      {p("one/link.md"), p("two/x.md"), one, two, std::string(kMoveSourceNotRegular)},
      {p("outside/o.md"), p("two/x.md"), one, two, std::string(kEscapesRoot)},
      {p("one/a.md"), p("two/x.md"), p("missing-root"), two,
       "tracked root could not be resolved: "s + std::string(kMissing)},
      {p("one/a.md"), p("outside/x.md"), one, two, std::string(kEscapesRoot)},
      {p("one/a.md"), p("one/out-link/x.md"), one, one, std::string(kEscapesRoot)},
      {p("one/a.md"), p("two/taken.md"), one, two, std::string(kFileAlreadyExists)},
      {p("one/a.md"), p("two/taken-dir"), one, two, std::string(kFileAlreadyExists)},
      // The same file under another spelling exists: it is not replaced by itself.
      {p("one/a.md"), p("one//a.md"), one, one, std::string(kFileAlreadyExists)},
      // A missing folder passes containment, then the system refuses; nothing is created.
      {p("one/a.md"), p("two/new/x.md"), one, two, std::string(kMissing)},
  };
  for (const auto& c : cases) {
    const auto moved = move_file(c.from, c.to, c.from_root, c.to_root);
    ASSERT_FALSE(moved) << c.from << " -> " << c.to;
    EXPECT_EQ(moved.error(), c.message) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read_file(base / "one" / "a.md"), "alpha");
  EXPECT_EQ(read_file(base / "two" / "taken.md"), "taken");
  EXPECT_FALSE(stdfs::exists(base / "two" / "new"));
}

TEST_F(Moves, FileMovesAndAnswersItsTime) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("one/a.md").c_str(), times, 0), 0);
  // A staging file an interrupted save of the note left behind goes with it.
  write_file(base / "one" / fixed_staging_name("a.md"), "half a save");

  const auto moved = move_file(p("one/a.md"), p("two/a.md"), p("one"), p("two"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 1700000000123.0);
  EXPECT_EQ(read_file(base / "two" / "a.md"), "alpha");
  EXPECT_FALSE(stdfs::exists(base / "one" / "a.md"));
  EXPECT_FALSE(stdfs::exists(base / "one" / fixed_staging_name("a.md")));
  // Into a folder reached through a link inside the tracked folder.
  ASSERT_TRUE(move_file(p("two/a.md"), p("one/sub-link/a.md"), p("two"), p("one")));
  EXPECT_EQ(read_file(base / "one" / "sub" / "a.md"), "alpha");
}

TEST_F(Moves, FileMoveWaitsForTheSourcesLock) {
  std::unique_lock held(path_lock_for(p("one/a.md")));
  auto moving = std::async(std::launch::async, [&] {
    return move_file(p("one/a.md"), p("two/a.md"), p("one"), p("two"));
  });
  EXPECT_EQ(moving.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(stdfs::exists(base / "one" / "a.md"));
  held.unlock();
  EXPECT_TRUE(moving.get());
}

TEST_F(Moves, DirRefusalsInOrder) {
  const std::string one = p("one"), two = p("two");
  const struct {
    std::string from, to, from_root, to_root;
    std::string message;
  } cases[] = {
      {p("one/sub/.."), p("two/x"), one, two, std::string(kParentComponentRejected)},
      {p("one/sub"), p("one/sub"), one, two, std::string(kMoveTargetIsSource)},
      {p("one/gone"), p("two/x"), one, two, std::string(kMissing)},
      {p("one/a.md"), p("two/x"), one, two, std::string(kMoveSourceNotDirectory)},
      {p("one/sub-link"), p("two/x"), one, two, std::string(kMoveSourceNotDirectory)},
      // The tracked folder itself: its parent lies outside it.
      {one, p("two/one"), one, two, std::string(kEscapesRoot)},
      {p("one/sub"), p("outside/sub"), one, two, std::string(kEscapesRoot)},
      {p("one/sub"), p("one/sub/deep/sub"), one, one, std::string(kMoveIntoDescendant)},
      {p("one/sub"), p("one/sub/x"), one, one, std::string(kMoveIntoDescendant)},
      // Through a link to the folder itself: the canonical paths decide.
      {p("one/sub"), p("one/sub-link/x"), one, one, std::string(kMoveIntoDescendant)},
      {p("one/sub"), p("two/taken-dir"), one, two, std::string(kDirectoryAlreadyExists)},
      {p("one/sub"), p("two/taken.md"), one, two, std::string(kDirectoryAlreadyExists)},
  };
  for (const auto& c : cases) {
    const auto moved = move_dir(c.from, c.to, c.from_root, c.to_root);
    ASSERT_FALSE(moved) << c.from << " -> " << c.to;
    EXPECT_EQ(moved.error(), c.message) << c.from << " -> " << c.to;
  }
  EXPECT_TRUE(stdfs::exists(base / "one" / "sub" / "s.md"));
  EXPECT_TRUE(stdfs::is_empty(base / "two" / "taken-dir"));
}

TEST_F(Moves, DirMovesBetweenTrackedFolders) {
  ASSERT_TRUE(move_dir(p("one/sub"), p("two/sub"), p("one"), p("two")));
  EXPECT_EQ(read_file(base / "two" / "sub" / "s.md"), "sub");
  EXPECT_FALSE(stdfs::exists(base / "one" / "sub"));
  // Into a missing folder inside itself: the guard cannot judge, the system refuses.
  const auto nested = move_dir(p("two/sub"), p("two/sub/none/x"), p("two"), p("two"));
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), kMissing);
}

}  // namespace
}  // namespace tevra::fs
