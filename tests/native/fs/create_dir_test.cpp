// Creating folders with their parents, inside a tracked folder or anywhere.
#include "fs/create_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;

// Runs a table of paths through create_dir_all on a real temporary folder, and checks each row for
// either a folder on disk or the exact error text. The rows share that disk and run in order, so
// the second row finds the folders that the first one made. Checks after the loop look for folders
// that a refused row might still have created outside the root.
TEST(CreateDirAll, Cases) {
  tevra::testing::TempDir dir;
  const auto base = stdfs::canonical(dir.path());
  const auto root = base / "notes";
  stdfs::create_directory(root);
  testing::write_file(root / "file.md", "x");
  // By its text, root/up/escaped lies inside root, but the link leads it to base/escaped.
  // Comparing path prefixes alone would let it through.
  stdfs::create_directory_symlink(base, root / "up");
  const struct {
    std::string path;
    std::optional<std::string> root;
    std::string error;  // empty: the folder exists afterwards
  } cases[] = {
      {(root / "a" / "b" / "c").string(), root.string(), ""},
      {(root / "a" / "b").string(), root.string(), ""},  // exists already
      {(root / "d" / "." / "e/").string(), root.string(), ""},
      {(base / "free" / "x").string(), std::nullopt, ""},
      {root.string(), root.string(), ""},
      {(base / "outside").string(), root.string(), "path escapes the tracked folder"},
      {(root / "up" / "escaped").string(), root.string(), "path escapes the tracked folder"},
      {(root / "x").string(), (base / "gone").string(),
       "tracked root could not be resolved: No such file or directory (os error 2)"},
      {(root / "file.md").string(), std::nullopt, "File exists (os error 17)"},
      {(root / "file.md" / "sub").string(), std::nullopt, "Not a directory (os error 20)"},
      {(root / "a" / ".." / "z").string(), std::nullopt, std::string(kParentComponentRejected)},
  };
  for (const auto& c : cases) {
    auto made = create_dir_all(c.path, c.root);
    if (c.error.empty()) {
      EXPECT_TRUE(made) << c.path << ": " << made.error();
      EXPECT_TRUE(stdfs::is_directory(c.path)) << c.path;
    } else {
      // Stops the test here on an unexpected success, because the next line reads an error that
      // such a result would not hold.
      ASSERT_FALSE(made) << c.path;
      EXPECT_EQ(made.error(), c.error) << c.path;
    }
  }
  EXPECT_FALSE(stdfs::exists(base / "outside"));
  EXPECT_FALSE(stdfs::exists(base / "escaped"));
}

}  // namespace
}  // namespace tevra::fs
