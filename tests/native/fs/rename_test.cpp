// Renaming in place: the order of the refusals, the tracked folder itself, "already exists"
// without replacing, and folders kept away from the file rename.
#include "fs/rename.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fs/path_guard.h"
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

// The system's text for error number 2. It is expected on its own for a missing source and behind
// a prefix when the tracked root cannot be resolved.
constexpr std::string_view kMissing = "No such file or directory (os error 2)";

class Renames : public ::testing::Test {
 protected:
  // The base is made canonical first, so that paths built from it hold no link of the temporary
  // folder's own. Both links lead to "notes", one from beside it and one from inside it, which
  // gives the tracked folder two further spellings.
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    stdfs::create_directories(base / "notes" / "folder");
    stdfs::create_directories(base / "notes" / "other");
    write_file(base / "notes" / "a.md", "alpha");
    write_file(base / "notes" / "b.md", "beta");
    write_file(base / "notes" / "folder" / "f.md", "inner");
    stdfs::create_directory_symlink(base / "notes", base / "root-link");
    stdfs::create_directory_symlink(base / "notes", base / "notes" / "self-link");
  }

  // Joins without normalising: a ".." in `rel` reaches the rename as written, and so does a NUL,
  // because the argument is a std::string with its own length.
  std::string p(const std::string& rel) const { return (base / rel).string(); }

  TempDir dir;
  stdfs::path base;
};

// Several rows break more than one rule, and the message shows which check comes first.
// "notes/gone.md" to "notes/folder/c.md" has a missing source and a different parent, and the
// parents are reported; "notes/gone.md" to itself is refused as the same name before anyone
// notices that it does not exist.
TEST_F(Renames, FileRefusalsInOrder) {
  const struct {
    std::string from, to, message;
  } cases[] = {
      {p("notes/../notes/a.md"), p("notes/c.md"), std::string(kParentComponentRejected)},
      {p("notes/a.md"), p("notes/x/../c.md"), std::string(kParentComponentRejected)},
      {p("notes/a.md"), p("notes/c.md\0"s), std::string(kNulRejected)},
      {p("notes/gone.md"), p("notes/folder/c.md"),
       "rename rejected: source and target must be in the same directory (source parent Some(\"" +
           p("notes") + "\"), target parent Some(\"" + p("notes/folder") + "\"))"},
      {"/", "/", "rename rejected: target has no file name"},
      {p("notes/gone.md"), p("notes/gone.md"), std::string(kRenameTargetIsSource)},
      {p("notes/gone.md"), p("notes/c.md"), std::string(kMissing)},
      // Folders have their own command, which protects the tracked folder.
      {p("notes/folder"), p("notes/c"), std::string(kRenameSourceIsDirectory)},
      {p("notes/a.md"), p("notes/b.md"), std::string(kFileAlreadyExists)},
      {p("notes/a.md"), p("notes/other"), std::string(kFileAlreadyExists)},
  };
  // A row that unexpectedly renames ends the test at once, since the later rows count on the
  // fixture being untouched.
  for (const auto& c : cases) {
    const auto renamed = rename_file(c.from, c.to);
    ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
    EXPECT_EQ(renamed.error(), c.message) << c.from << " -> " << c.to;
  }
  // Refusing must also leave the disk alone: "b.md" was the target of a refused rename and still
  // holds its own text.
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
  EXPECT_EQ(read_file(base / "notes" / "b.md"), "beta");
}

TEST_F(Renames, FileRenamesWithItsStagingLeftovers) {
  // Stands for an interrupted save of "a.md": a staging file whose name is derived from the old
  // name, which the rename has to deal with as well.
  write_file(base / "notes" / fixed_staging_name("a.md"), "half a save");
  const auto renamed = rename_file(p("notes/a.md"), p("notes/Alpha.md"));
  ASSERT_TRUE(renamed) << renamed.error();
  // Success answers the modification time of the file under its new name, in the same form as the
  // separate query gives it.
  EXPECT_EQ(*renamed, *modification_time_answer(p("notes/Alpha.md")));
  EXPECT_EQ(read_file(base / "notes" / "Alpha.md"), "alpha");
  EXPECT_FALSE(stdfs::exists(base / "notes" / "a.md"));
  EXPECT_FALSE(stdfs::exists(base / "notes" / fixed_staging_name("a.md")));
}

// As with files, the rows fix the order of the checks, now with the tracked root as a third
// argument. "root-link" passes the parent check, since it lies beside "notes", and "self-link"
// looks like an ordinary entry of "notes"; both are refused only because they resolve to the root.
// A file in the way gives the same answer as a folder in the way.
TEST_F(Renames, DirRefusalsInOrder) {
  const std::string root = p("notes");
  const struct {
    std::string from, to, root;
    std::string message;
  } cases[] = {
      {p("notes/folder/.."), p("notes/x"), root, std::string(kParentComponentRejected)},
      {p("notes/folder"), p("notes/other/x"), root,
       "rename rejected: source and target must be in the same directory (source parent Some(\"" +
           root + "\"), target parent Some(\"" + p("notes/other") + "\"))"},
      {p("notes/folder"), p("notes/folder"), root, std::string(kRenameTargetIsSource)},
      {p("notes/gone"), p("notes/x"), root, std::string(kMissing)},
      {p("notes/a.md"), p("notes/x"), root, std::string(kRenameSourceNotDirectory)},
      {p("notes/folder"), p("notes/x"), p("missing"),
       "tracked root could not be resolved: "s + std::string(kMissing)},
      // The tracked folder itself, also spelled differently or reached through a link.
      {root, p("renamed"), root, std::string(kRenameTrackedRoot)},
      {p("root-link"), p("renamed"), root, std::string(kRenameTrackedRoot)},
      {p("notes/self-link"), p("notes/x"), root, std::string(kRenameTrackedRoot)},
      {p("notes/folder"), p("notes/x"), p("notes/other"), std::string(kEscapesRoot)},
      {p("notes/folder"), p("notes/other"), root, std::string(kDirectoryAlreadyExists)},
      {p("notes/folder"), p("notes/a.md"), root, std::string(kDirectoryAlreadyExists)},
  };
  for (const auto& c : cases) {
    const auto renamed = rename_dir(c.from, c.to, c.root);
    ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
    EXPECT_EQ(renamed.error(), c.message) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read_file(base / "notes" / "folder" / "f.md"), "inner");
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
}

// The two names differ only in case, so the last check needs a file system that tells "folder"
// from "Folder".
TEST_F(Renames, DirRenames) {
  ASSERT_TRUE(rename_dir(p("notes/folder"), p("notes/Folder"), p("notes")));
  EXPECT_EQ(read_file(base / "notes" / "Folder" / "f.md"), "inner");
  EXPECT_FALSE(stdfs::exists(base / "notes" / "folder"));
}

}  // namespace
}  // namespace tevra::fs
