// The path guards and repository discovery on real folders and repositories.
#include "git/paths.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"

namespace tevra::git {
namespace {

using testing::Repo;
namespace fs = std::filesystem;

// A path is judged component by component on its text alone; the files named here are not created.
TEST(GitPathGuards, RepoRelativePaths) {
  // Only a component that is exactly ".." is refused, so "a..b/c.md" and "..." pass. "a/../b.md"
  // fails even though it would collapse to "b.md", still inside the repository.
  const std::pair<const char*, bool> cases[] = {
      {"notes/a.md", true}, {"a.md", true},   {"a..b/c.md", true}, {"...", true},
      {"", false},          {"/a.md", false}, {"../a.md", false},  {"a/../b.md", false},
      {"a/..", false},      {"..", false},
  };
  for (const auto& [rel, safe] : cases) {
    auto checked = check_repo_relative_path(rel);
    EXPECT_EQ(checked.ok(), safe) << rel;
    // error() is read only on a refusal. Empty, absolute and dot-dot paths all share one code and
    // one message.
    if (!checked) {
      EXPECT_EQ(checked.error().error_type, "path_escapes_allowed_roots");
      EXPECT_EQ(checked.error().message, "relative path is not a safe repo-relative path");
    }
  }
}

TEST(GitPathGuards, ResolveWithinRoots) {
  Repo repo(false);
  repo.write("notes/a.md", "a");
  repo.write("notes2/b.md", "b");
  const std::string notes = (repo / "notes").native();

  // An empty root list refuses even a file that exists; it does not mean "no limit".
  auto none = resolve_within_roots(repo / "notes/a.md", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().error_type, "no_roots_configured");
  EXPECT_EQ(none.error().message, "no tracked folder roots were supplied");

  // A root that does not exist is passed over and the next one still gets its chance. The "."
  // component is gone from the answer, which is the resolved path and not the text passed in.
  auto inside = resolve_within_roots(repo / "notes/./a.md", {"/gone/root", notes});
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, repo / "notes/a.md");
  EXPECT_TRUE(resolve_within_roots(notes, {notes}));  // a root contains itself

  // A sibling whose name extends the root's name is outside it.
  auto sibling = resolve_within_roots(repo / "notes2/b.md", {notes});
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error().error_type, "path_escapes_allowed_roots");
  EXPECT_EQ(sibling.error().message, "path escapes the tracked folders");

  // A link inside the root that points outside resolves outside.
  fs::create_symlink(repo / "notes2/b.md", repo / "notes/link.md");
  EXPECT_FALSE(resolve_within_roots(repo / "notes/link.md", {notes}));

  // The path lies under the root by its text, so what fails is resolving it. That gets its own
  // code, distinct from an escape.
  auto missing = resolve_within_roots(repo / "notes/none.md", {notes});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_type, "path_not_found");
  EXPECT_EQ(missing.error().message,
            "path could not be resolved: No such file or directory (os error 2)");
}

TEST(GitPathGuards, WorktreePath) {
  Repo repo(false);
  repo.write("notes/a.md", "a");
  repo.write("other/b.md", "b");
  // Only "notes" is tracked although the repository folder is its parent, so "other/b.md" is
  // inside the repository and still out of reach.
  const std::vector<std::string> roots = {(repo / "notes").native()};
  EXPECT_TRUE(check_worktree_path(repo.root_text(), "notes/a.md", roots));
  // Gone from disk: only the relative path is judged.
  EXPECT_TRUE(check_worktree_path(repo.root_text(), "notes/deleted.md", roots));
  auto outside = check_worktree_path(repo.root_text(), "other/b.md", roots);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "path escapes the tracked folders");
  // The text starts with the tracked folder's name, so a prefix check would accept it. The message
  // differs from the one for "other/b.md": the dots are refused in their own right, before the
  // folders are compared.
  auto dots = check_worktree_path(repo.root_text(), "notes/../other/b.md", roots);
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error().message, "relative path may not contain '..'");
}

TEST(GitPathGuards, RepoRootMustHoldOrLieInATrackedFolder) {
  Repo repo(false);
  Repo elsewhere(false);
  repo.write("notes/a.md", "a");
  const std::vector<std::string> roots = {(repo / "notes").native()};
  EXPECT_TRUE(check_repo_root_reach(repo.root_text(), roots));           // holds the folder
  EXPECT_TRUE(check_repo_root_reach((repo / "notes").native(), roots));  // is the folder
  // This folder exists, so it is refused for where it lies; the missing one below gets a different
  // code.
  auto foreign = check_repo_root_reach(elsewhere.root_text(), roots);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().error_type, "path_escapes_allowed_roots");
  auto gone = check_repo_root_reach((repo / "gone").native(), roots);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().error_type, "path_not_found");
  // Only the start is compared, since the rest is the reason the path could not be resolved.
  EXPECT_TRUE(gone.error().message.starts_with("repo root could not be resolved: "));
}

TEST(GitRepoRoot, LocatesTrackedFiles) {
  Repo repo;
  repo.write("notes/a.md", "a");
  repo.write("notes/back\\slash.md", "b");
  // Both files enter the index here. "new.md" is written afterwards and stays untracked, which a
  // later case relies on.
  repo.commit("one");
  repo.write("notes/new.md", "untracked");
  const std::vector<std::string> roots = {(repo / "notes").native()};

  auto found = git_repo_root((repo / "notes/a.md").native(), roots);
  ASSERT_TRUE(found) << found.error().message;
  // The answer has two layers: the outer one fails on an error, the inner one is empty when no
  // repository tracks the file. Both must be checked before the fields are read.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->root, repo.root_text());
  EXPECT_EQ((*found)->rel_path, "notes/a.md");

  // A backslash is part of a name on this system, not a separator.
  auto slash = git_repo_root((repo / "notes/back\\slash.md").native(), roots);
  ASSERT_TRUE(slash && *slash);
  EXPECT_EQ((*slash)->rel_path, "notes/back\\slash.md");

  auto untracked = git_repo_root((repo / "notes/new.md").native(), roots);
  // An untracked file is a normal, empty answer and not an error.
  ASSERT_TRUE(untracked);
  EXPECT_FALSE(*untracked);

  // Deleted from disk but still in the index: found through its folder.
  fs::remove(repo / "notes/a.md");
  auto deleted = git_repo_root((repo / "notes/a.md").native(), roots);
  ASSERT_TRUE(deleted && *deleted);
  EXPECT_EQ((*deleted)->rel_path, "notes/a.md");

  // The deleted file above still had its folder to start from. Here the folder is missing too, so
  // the call fails.
  auto no_folder = git_repo_root((repo / "notes/gone/a.md").native(), roots);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().error_type, "path_not_found");
  EXPECT_TRUE(no_folder.error().message.starts_with("path could not be resolved: "));
}

TEST(GitRepoRoot, OutsideAnyRepositoryOrRoots) {
  Repo plain(false);
  plain.write("a.md", "a");
  auto none = git_repo_root((plain / "a.md").native(), plain.roots());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto folder = git_folder_repo_root(plain.root_text(), plain.roots());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);

  Repo other(false);
  // The same file gave an empty answer above. With roots that do not cover it the call fails
  // instead, so the roots are enforced even where there is no repository to find.
  auto outside = git_repo_root((plain / "a.md").native(), other.roots());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().error_type, "path_escapes_allowed_roots");
}

TEST(GitFolderRepoRoot, SubfolderOfARepositoryAnswersTheTopLevel) {
  Repo repo;
  repo.write("deep/notes/a.md", "a");
  const std::string folder = (repo / "deep/notes").native();
  // The only root is the subfolder, yet the answer lies above it: the roots limit the folder asked
  // about, not the top level found. No commit is needed, as no tracked file is looked up.
  auto top = git_folder_repo_root(folder, {folder});
  ASSERT_TRUE(top);
  ASSERT_TRUE(*top);
  EXPECT_EQ(**top, repo.root_text());
}

}  // namespace
}  // namespace tevra::git
