// The rename that never replaces: on a file system with RENAME_NOREPLACE and through the
// fallback used where the flag is missing; the same-directory refusal of renames.
#include "fs/relocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

// Tests a rename that must leave an existing target alone, both through the normal entry point and
// through the two-step fallback, which is called directly so that it runs on any file system. The
// fixture supplies files, a filled folder and an empty one, and each test checks the contents
// afterwards as well as the answer. The last test needs no files, because the same-directory rule
// looks only at path text.
class Relocation : public ::testing::Test {
 protected:
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    write_file(base / "a.md", "alpha");
    write_file(base / "b.md", "beta");
    stdfs::create_directories(base / "folder" / "inner");
    write_file(base / "folder" / "inner" / "n.md", "note");
    stdfs::create_directories(base / "empty");
  }

  std::string at(const std::string& name) const { return (base / name).string(); }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Relocation, NeverReplacesAnExistingTarget) {
  // The refusal text is handed in by the caller and comes back unchanged. A plain rename would
  // replace b.md, and even the empty folder, without an error.
  const struct {
    std::string from, to, message;
  } cases[] = {
      {"a.md", "b.md", "file already exists"},
      {"folder", "empty", "directory already exists"},  // an empty folder is no exception
      {"a.md", "empty", "file already exists"},
  };
  for (const auto& c : cases) {
    const auto moved = rename_without_replace(at(c.from), at(c.to), c.message);
    ASSERT_FALSE(moved) << c.from;
    EXPECT_EQ(moved.error(), c.message);
  }
  // A refusal must leave both sides as they were, so contents are checked and not just existence.
  EXPECT_EQ(read_file(base / "a.md"), "alpha");
  EXPECT_EQ(read_file(base / "b.md"), "beta");
  EXPECT_TRUE(stdfs::exists(base / "folder" / "inner" / "n.md"));
  EXPECT_TRUE(stdfs::is_empty(base / "empty"));
}

TEST_F(Relocation, RenamesAndReportsSystemErrors) {
  // The text "x" is meant only for an existing target; the system errors below must not carry it.
  ASSERT_TRUE(rename_without_replace(at("a.md"), at("c.md"), "x"));
  EXPECT_EQ(read_file(base / "c.md"), "alpha");
  EXPECT_FALSE(stdfs::exists(base / "a.md"));
  ASSERT_TRUE(rename_without_replace(at("folder"), at("moved"), "x"));
  EXPECT_TRUE(stdfs::exists(base / "moved" / "inner" / "n.md"));

  // A missing source and a missing target folder give the same system text, so the message alone
  // does not tell them apart.
  EXPECT_EQ(rename_without_replace(at("gone.md"), at("d.md"), "x").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(rename_without_replace(at("c.md"), at("no-folder/d.md"), "x").error(),
            "No such file or directory (os error 2)");
  using namespace std::string_literals;
  // c.md exists and d.md is free. A system call reads its path only up to the NUL, so without this
  // refusal c.md would be renamed.
  EXPECT_EQ(rename_without_replace(at("c.md") + "\0x"s, at("d.md"), "x").error(), kMoveNulRejected);
}

TEST_F(Relocation, CrossDeviceMoveFailsWithoutCopying) {
  const stdfs::path shm = "/dev/shm";
  struct stat here, there;
  // The error arises only between two file systems, so the test is skipped where the temporary
  // folder and /dev/shm share a device or either cannot be read.
  if (::stat(base.c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  TempDir other_base;  // only for a unique name
  // /dev/shm is shared with other processes, so the target borrows the temporary folder's unique
  // name.
  const stdfs::path target = shm / other_base.path().filename();
  const auto moved = rename_without_replace(at("a.md"), target.string(), "x");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Invalid cross-device link (os error 18)");
  EXPECT_FALSE(stdfs::exists(target));
  // The source still being in place shows that no copy and delete took over from the failed
  // rename.
  EXPECT_EQ(read_file(base / "a.md"), "alpha");
}

// The fallback for file systems without RENAME_NOREPLACE, in both of its forms.
TEST_F(Relocation, FallbackClaimsTheTargetFirst) {
  // Both forms must behave alike: claiming the name with a hard link, or with a placeholder that
  // the rename then replaces.
  for (const bool hard_link : {true, false}) {
    SCOPED_TRACE(hard_link ? "hard link" : "placeholder");
    // Written anew in each round, because the successful move below takes f.md away.
    write_file(base / "f.md", "file");
    EXPECT_EQ(detail::rename_by_claiming_target(at("f.md"), at("b.md"), hard_link), EEXIST);
    EXPECT_EQ(read_file(base / "b.md"), "beta");
    EXPECT_EQ(detail::rename_by_claiming_target(at("f.md"), at("g.md"), hard_link), 0);
    EXPECT_EQ(read_file(base / "g.md"), "file");
    EXPECT_FALSE(stdfs::exists(base / "f.md"));
    // Frees the name for the second round, which would otherwise get EEXIST.
    stdfs::remove(base / "g.md");
  }
  // Folders: an existing target (even an empty folder) stays; a new name is taken.
  EXPECT_EQ(detail::rename_by_claiming_target(at("folder"), at("empty"), true), EEXIST);
  EXPECT_TRUE(stdfs::exists(base / "folder" / "inner" / "n.md"));
  // For a folder the claim must not be mistaken for a foreign target: the move succeeds and the
  // contents arrive with it.
  EXPECT_EQ(detail::rename_by_claiming_target(at("folder"), at("renamed"), true), 0);
  EXPECT_TRUE(stdfs::exists(base / "renamed" / "inner" / "n.md"));
  // A folder into itself is refused by the rename, and the claimed name is given back.
  EXPECT_EQ(detail::rename_by_claiming_target(at("renamed"), at("renamed/inner/x"), true), EINVAL);
  EXPECT_FALSE(stdfs::exists(base / "renamed" / "inner" / "x"));
  EXPECT_TRUE(stdfs::exists(base / "renamed" / "inner" / "n.md"));
}

TEST(SameDirectory, RefusalSpellsBothParents) {
  EXPECT_TRUE(check_same_directory("/n/a.md", "/n/b.md"));
  // Parents are compared by components, so "/n//a.md" and "/n/./b.md" lie in the same directory.
  EXPECT_TRUE(check_same_directory("/n//a.md", "/n/./b.md"));
  EXPECT_TRUE(check_same_directory("/", ""));  // two absent parents
  // The message quotes each parent as Some("...") or writes None where there is none, as for "/".
  // Quotes and backslashes are escaped inside the quotes, so the parent /q"\d appears as /q\"\\d.
  const struct {
    std::string_view from, to, message;
  } cases[] = {
      {"/a/x.md", "/b/x.md",
       R"(rename rejected: source and target must be in the same directory (source parent Some("/a"), target parent Some("/b")))"},
      {"/a/x.md", "/",
       R"(rename rejected: source and target must be in the same directory (source parent Some("/a"), target parent None))"},
      {R"(/q"\d/x.md)", "/e/x.md",
       R"(rename rejected: source and target must be in the same directory (source parent Some("/q\"\\d"), target parent Some("/e")))"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_same_directory(c.from, c.to).error(), c.message);
}

}  // namespace
}  // namespace tevra::fs
