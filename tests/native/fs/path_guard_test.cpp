// The path guards: ".." components, NUL refusal, tracked-root containment through links and
// missing folders, the canonical form and the comparable form.
#include "fs/path_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using tevra::testing::TempDir;

// Tests the guards in two groups. The plain tests work on path text alone: refusals, splitting,
// the comparable form and error wording. The TrackedRoot tests need a real tree with links that
// lead inside, outside and nowhere, because containment is decided by where a path resolves to and
// not by how it is spelled.
TEST(PathGuard, ParentComponents) {
  // Only a component that is exactly ".." counts. Names that merely contain dots, such as "a..b",
  // "..." or ".. " with a trailing space, are ordinary names and must pass.
  const struct {
    std::string_view path;
    bool parent;
  } cases[] = {
      {"/notes/../x.md", true},
      {"notes/../x.md", true},
      {"../x.md", true},
      {"/notes/..", true},
      {"/a..b", false},
      {"/...", false},
      {"/.. ", false},
      {"/a/./b", false},
      {"..\\x.md", false},  // "\" is a name char
      {"", false},
      {"/", false},
      {"//a//b//", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_parent_component(c.path), c.parent) << c.path;
}

TEST(PathGuard, PathTextRefusals) {
  using namespace std::string_literals;
  EXPECT_TRUE(check_path_text("/notes/a.md"));
  EXPECT_EQ(check_path_text("/notes/../a.md").error(), kParentComponentRejected);
  // The s suffix keeps the NUL inside the string; a plain literal would end at it and the check
  // would see only "/notes/a".
  EXPECT_EQ(check_path_text("/notes/a\0.md"s).error(), kNulRejected);
  // The NUL is refused first, whatever else the path holds.
  EXPECT_EQ(check_path_text("/notes/../\0"s).error(), kNulRejected);
}

// An empty parent differs from an absent one: the relative name "a" has the parent "", while "/"
// and "" have none. A trailing slash adds no component, so "/a/b/" has the same parent as "/a/b".
TEST(PathGuard, ParentAndFileName) {
  EXPECT_EQ(parent_path("/a/b"), "/a");
  EXPECT_EQ(parent_path("/a/b/"), "/a");
  EXPECT_EQ(parent_path("/a"), "/");
  EXPECT_EQ(parent_path("a"), "");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
  EXPECT_EQ(file_name("/a/./b.md"), "b.md");
  // A final ".." names no entry of its own, so there is no file name to answer.
  EXPECT_EQ(file_name("/a/.."), std::nullopt);
  EXPECT_EQ(file_name("/"), std::nullopt);
}

class TrackedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    root = base / "notes";
    stdfs::create_directories(root / "sub");
    stdfs::create_directories(base / "outside");
    // "notes2" begins with the text "notes", so a check by plain text prefix would wrongly take it
    // as inside the root.
    stdfs::create_directories(base / "notes2");
    testing::write_file(root / "a.md", "a");
    stdfs::create_directory_symlink(base / "outside", root / "out_link");
    // The link's target is never created, so resolving this path fails although the link itself
    // exists.
    stdfs::create_symlink(base / "outside" / "missing.md", root / "dangling.md");
    stdfs::create_directory_symlink(root, base / "root_link");
    stdfs::create_directory_symlink(root / "sub", root / "in_link");
  }

  TempDir dir;
  stdfs::path base, root;
};

TEST_F(TrackedRoot, Containment) {
  const std::string inside_root = root.string();
  // Paths that do not exist yet are judged too: "missing/deeper/new.md" lies inside because the
  // part that exists resolves to the root. The same applies behind links, so "in_link/x.md" passes
  // and "out_link/x.md" does not.
  const struct {
    stdfs::path path;
    std::string root;
    bool inside;
  } cases[] = {
      {root, inside_root, true},
      {root / "a.md", inside_root, true},
      {root / "new.md", inside_root, true},
      {root / "missing" / "deeper" / "new.md", inside_root, true},
      {root / "in_link" / "x.md", inside_root, true},
      {root / "out_link" / "x.md", inside_root, false},
      {root / "out_link", inside_root, false},
      {root / "dangling.md", inside_root, false},  // creating through it would land outside
      {base / "notes2" / "a.md", inside_root, false},
      {base / "outside" / "b.md", inside_root, false},
      {"/nonexistent-top-folder/x.md", inside_root, false},
      // A root given as a link is judged by its target, both ways round.
      {base / "root_link" / "a.md", inside_root, true},
      {root / "a.md", (base / "root_link").string(), true},
      {root / "a.md", (base / "root_link" / ".").string(), true},
  };
  for (const auto& c : cases) {
    const auto answer = check_inside_tracked_root(c.path.string(), c.root);
    if (c.inside) {
      EXPECT_TRUE(answer) << c.path << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer) << c.path;
      EXPECT_EQ(answer.error(), kEscapesRoot) << c.path;
    }
  }
}

TEST_F(TrackedRoot, UnresolvedRootAndMissingParent) {
  const auto missing_root =
      check_inside_tracked_root((root / "a.md").string(), (base / "gone").string());
  EXPECT_EQ(missing_root.error(),
            "tracked root could not be resolved: No such file or directory (os error 2)");
  // The parent variant judges the folder that holds the path. "/" has none, and the tracked root
  // fails because its parent lies outside, although the root itself passes
  // check_inside_tracked_root.
  EXPECT_EQ(check_parent_inside_tracked_root("/", root.string()).error(), kNoParentDirectory);
  EXPECT_TRUE(check_parent_inside_tracked_root((root / "new.md").string(), root.string()));
  EXPECT_EQ(check_parent_inside_tracked_root(root.string(), root.string()).error(), kEscapesRoot);
}

TEST_F(TrackedRoot, CanonicalFormAllowingMissing) {
  EXPECT_EQ(canonicalize_allowing_missing((base / "root_link" / "a.md").string()),
            (root / "a.md").string());
  // The existing part is resolved and the missing rest is kept: "root_link/x/y.md" becomes
  // "notes/x/y.md".
  EXPECT_EQ(canonicalize_allowing_missing((base / "root_link" / "x" / "y.md").string()),
            (root / "x" / "y.md").string());
  EXPECT_EQ(canonicalize_allowing_missing("/"), "/");
  EXPECT_EQ(canonicalize_allowing_missing("/nonexistent-top-folder/a"),
            "/nonexistent-top-folder/a");
  EXPECT_EQ(canonicalize_allowing_missing(""), std::nullopt);
  // The strict form does not allow a missing path and answers the bare errno value, not a text.
  EXPECT_EQ(canonicalize((root / "missing").string()).error(), ENOENT);
}

TEST(PathGuard, ComparablePathText) {
  // The prefix "\\?\" is dropped only before a drive letter, a colon and a backslash. "\\?\C:"
  // lacks that last backslash and the UNC form has no drive, so both keep the prefix and only have
  // their slashes turned. "C:relative\x" is not absolute and stays as it is.
  const struct {
    std::string_view text, comparable;
  } cases[] = {
      {R"(\\?\C:\Notes\a.md)", "C:/Notes/a.md"},
      {R"(C:\Notes\a.md)", "C:/Notes/a.md"},
      {R"(\\?\UNC\srv\share\a.md)", "//?/UNC/srv/share/a.md"},
      {R"(\\?\C:\a)", "C:/a"},
      {R"(\\?\C:)", "//?/C:"},
      {R"(C:relative\x)", R"(C:relative\x)"},
      {R"(notes\a.md)", R"(notes\a.md)"},
      {"//srv/share/a.md", "//srv/share/a.md"},
      {R"(/home/me/odd\name.md)", R"(/home/me/odd\name.md)"},  // POSIX paths pass unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(comparable_path_text(c.text), c.comparable) << c.text;
}

TEST(PathGuard, ErrorTexts) {
  // EEXIST gets the fixed wording that callers compare with; the EACCES case gets the system text
  // with its number.
  EXPECT_EQ(create_file_error_text(EEXIST), kFileAlreadyExists);
  EXPECT_EQ(create_file_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(root_unresolved_error_text(ENOENT),
            "tracked root could not be resolved: No such file or directory (os error 2)");
  EXPECT_EQ(escapes_root_error_text(), "path escapes the tracked folder");
}

}  // namespace
}  // namespace tevra::fs
