// The four diffs on real repositories: commit diffs (root, rename, empty file, merge, same
// blob), range diffs, working-tree diffs and the historical diff through a scratch file; and a
// hostile repository whose configuration would run a program.
#include "git/diffs.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/history.h"

namespace tevra::git {
namespace {

using testing::Repo;
namespace fs = std::filesystem;

// The lengths are tried on both sides of each limit: three digits fail and four pass, 64 pass and
// 65 fail. "abcg" has a permitted length, so its last letter is what refuses it. The accented case
// is five bytes long, so there too it is the characters and not the length that fail.
TEST(GitDiffRules, CommitIdsAndHunkHeaders) {
  const std::pair<std::string, bool> ids[] = {{"abc", false},
                                              {"ABCD", true},
                                              {std::string(64, 'f'), true},
                                              {std::string(65, 'f'), false},
                                              {"abcg", false},
                                              {"abc\xc3\xa9", false},
                                              {"", false}};
  for (const auto& [id, valid] : ids) EXPECT_EQ(is_valid_commit_id(id), valid) << id;
  EXPECT_TRUE(has_hunk_header("diff --git a b\n@@ -1 +1 @@\n"));
  EXPECT_TRUE(has_hunk_header("x\r\n@@ -0,0 +1 @@\r\n"));
  // Three at signs open the header of a combined diff, and in the next line the two at signs come
  // after other text. Neither counts as a hunk header, which has to begin its line with exactly
  // two.
  EXPECT_FALSE(has_hunk_header("@@@ -1 -1 +1 @@@\n x@@ \n"));
}

// The repository has no commits, so a well-formed id such as "abcd" could not be found in it. The
// expected errors name the bad argument instead of a failed lookup, which ties them to the checks
// on the arguments. "xyz1" is long enough for an id and fails on its characters.
TEST(GitCommitDiff, RefusesBadArgumentsBeforeGitRuns) {
  Repo repo;
  auto bad_sha = git_commit_diff(repo.root_text(), "a.md", "xyz1", repo.roots());
  ASSERT_FALSE(bad_sha);
  EXPECT_EQ(bad_sha.error().error_type, "invalid_commit_sha");
  EXPECT_EQ(bad_sha.error().message, "not a valid commit id");
  auto bad_path = git_range_diff(repo.root_text(), "../a.md", "abcd", "a.md", "abcd", repo.roots());
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().error_type, "path_escapes_allowed_roots");
  // This repository lives in a temporary folder of its own, outside the roots passed below, so its
  // location is the reason for the refusal.
  Repo foreign;
  auto other_repo = git_commit_diff(foreign.root_text(), "a.md", "abcd", repo.roots());
  ASSERT_FALSE(other_repo);
  EXPECT_EQ(other_repo.error().error_type, "path_escapes_allowed_roots");
}

TEST(GitCommitDiff, RootEditAndUntouchedCommits) {
  Repo repo;
  repo.write("a.md", "one\n");
  const std::string root = repo.commit("root");
  repo.write("a.md", "one\ntwo\n");
  const std::string edit = repo.commit("edit");
  // This commit leaves a.md as it was, so its own diff for that path has nothing to show although
  // the file exists in it.
  repo.write("other.md", "x");
  const std::string untouched = repo.commit("other");

  auto first = git_commit_diff(repo.root_text(), "a.md", root, repo.roots());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_NE(first->diff.find("+one"), std::string::npos);
  EXPECT_FALSE(first->empty_blob);
  EXPECT_FALSE(first->same_bytes_as_previous);
  EXPECT_FALSE(first->previous_sha);

  // Eight digits are enough to name the commit here; callers need not pass the full id.
  auto second = git_commit_diff(repo.root_text(), "a.md", edit.substr(0, 8), repo.roots());
  ASSERT_TRUE(second);
  // The space before "one" marks a context line. Had the file been compared with nothing instead
  // of with the parent commit, "one" would appear as an added line too.
  EXPECT_NE(second->diff.find(" one\n+two"), std::string::npos);

  // A commit that did not touch the file: no hunks, the empty blob id, no previous version.
  auto none = git_commit_diff(repo.root_text(), "a.md", untouched, repo.roots());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->diff, "");
  // git's id for empty content depends on the hash the repository uses, so the expected value is
  // asked for this repository.
  EXPECT_EQ(none->empty_blob, empty_blob_id(repo.root_text()));
  EXPECT_FALSE(none->previous_sha);
}

// Adding an empty file produces no hunks, so the diff text alone cannot tell it from a commit that
// left the file alone. The answer carries the empty blob's id for this case.
TEST(GitCommitDiff, EmptyFileAnswersTheEmptyBlob) {
  Repo repo;
  repo.write("a.md", "");
  const std::string added = repo.commit("empty");
  auto diff = git_commit_diff(repo.root_text(), "a.md", added, repo.roots());
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->empty_blob, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

// The content does not change, so the diff text is empty here as well. The other fields tell this
// case apart: no empty blob, the same bytes on both sides, and the commit that held the file under
// its old name.
TEST(GitCommitDiff, PureRenameIsTheRangeFromTheOldName) {
  Repo repo;
  repo.write("old.md", "same text\nacross the move\n");
  const std::string before = repo.commit("create");
  repo.git("mv old.md new.md");
  const std::string moved = repo.commit("rename");
  auto diff = git_commit_diff(repo.root_text(), "new.md", moved, repo.roots());
  ASSERT_TRUE(diff) << diff.error().message;
  EXPECT_EQ(diff->diff, "");
  EXPECT_FALSE(diff->empty_blob);
  EXPECT_TRUE(diff->same_bytes_as_previous);
  EXPECT_EQ(diff->previous_sha, before);
}

// Both branches change the same three-line file, one at the top and one at the bottom, so git can
// merge them without a conflict.
TEST(GitCommitDiff, MergeIsShownAgainstItsFirstParent) {
  Repo repo;
  repo.write("a.md", "one\ntwo\nthree\n");
  repo.commit("base");
  repo.git("checkout -q -b side");
  repo.write("a.md", "one\ntwo\nthree\nside\n");
  repo.commit("side");
  repo.git("checkout -q main");
  repo.write("a.md", "main\none\ntwo\nthree\n");
  // Without a commit of its own on main, the merge would be a fast-forward and HEAD would be the
  // side commit, not a merge.
  repo.commit("main");
  repo.git("merge -q --no-edit side");
  auto diff = git_commit_diff(repo.root_text(), "a.md", repo.head(), repo.roots());
  ASSERT_TRUE(diff) << diff.error().message;
  // A combined diff has headers with three at signs, which has_hunk_header refuses, so this holds
  // only for an ordinary diff between two versions.
  EXPECT_TRUE(has_hunk_header(diff->diff)) << diff->diff;
  // Seen from main, the merge brought in "side". Seen from the other parent it would have brought
  // in "main", so this line fixes which parent is used.
  EXPECT_NE(diff->diff.find("\n+side"), std::string::npos);
  EXPECT_FALSE(diff->empty_blob);
  EXPECT_FALSE(diff->previous_sha);
}

TEST(GitRangeDiff, AcrossNamesAndMissingVersions) {
  Repo repo;
  repo.write("a.md", "one\n");
  const std::string first = repo.commit("one");
  repo.git("mv a.md b.md");
  // The rename and the edit go into one commit, so the two versions differ in both name and
  // content.
  repo.write("b.md", "one\ntwo\n");
  const std::string second = repo.commit("two");

  auto diff = git_range_diff(repo.root_text(), "a.md", first, "b.md", second, repo.roots());
  ASSERT_TRUE(diff);
  EXPECT_NE(diff->diff.find("+two"), std::string::npos);
  EXPECT_FALSE(diff->same_bytes_as_previous);

  // b.md does not exist yet in the first commit. The call reports that as an error and does not
  // show the file as newly added.
  auto missing = git_range_diff(repo.root_text(), "b.md", first, "b.md", second, repo.roots());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_type, "historical_path_not_found");
  EXPECT_EQ(missing.error().message,
            "that file did not exist under the requested name at one of the selected versions");
}

TEST(GitWorkingDiff, AgainstHead) {
  Repo repo;
  repo.write("a.md", "one\n");
  // There is no commit to compare with yet. That counts as a success with an empty diff, even
  // though a.md is on disk.
  auto unborn = git_working_diff(repo.root_text(), "a.md", repo.roots());
  ASSERT_TRUE(unborn);
  EXPECT_EQ(unborn->diff, "");
  repo.commit("one");
  repo.write("a.md", "one\nmore\n");
  auto changed = git_working_diff(repo.root_text(), "a.md", repo.roots());
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->diff.find("+more"), std::string::npos);
  // Detached HEAD reads the same.
  repo.git("checkout -q --detach");
  // The working file has not changed since the last call, so the detached HEAD is the only thing
  // that could make the two diffs differ.
  auto detached = git_working_diff(repo.root_text(), "a.md", repo.roots());
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->diff, changed->diff);
}

// GoogleTest builds a new fixture object for each test, so each one starts with a new cache folder
// and sees no scratch files from another.
class GitWorkingDiffAgainst : public ::testing::Test {
 protected:
  std::vector<fs::path> scratch_files() const {
    std::vector<fs::path> files;
    const fs::path folder = cache.path() / "git-diff-scratch";
    // Iterating over a missing folder would throw. The answer is therefore empty both for a
    // missing folder and for an empty one, and tests that need to know which also check that the
    // folder exists.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
  tevra::testing::TempDir cache;
};

TEST_F(GitWorkingDiffAgainst, SameNameRunsOneDiffWithoutScratch) {
  Repo repo;
  repo.write("a.md", "one\n");
  const std::string first = repo.commit("one");
  repo.write("a.md", "one\ntwo\n");
  repo.commit("two");
  repo.write("a.md", "one\ntwo\nthree\n");
  auto diff =
      git_working_diff_against(repo.root_text(), "a.md", first, "a.md", repo.roots(), cache.path());
  ASSERT_TRUE(diff) << diff.error().message;
  // "two" is already committed and "three" is only in the working file. Finding both shows that
  // the diff starts at the requested commit and not at HEAD.
  EXPECT_NE(diff->diff.find("+two\n+three"), std::string::npos);
  // Even the folder is missing, so this route never got as far as preparing a scratch file.
  EXPECT_FALSE(fs::exists(cache.path() / "git-diff-scratch"));
}

TEST_F(GitWorkingDiffAgainst, OtherNameGoesThroughAScratchFileThatIsRemoved) {
  Repo repo;
  repo.write("old.md", "one\n");
  const std::string first = repo.commit("one");
  repo.git("mv old.md new.md");
  repo.commit("move");
  repo.write("new.md", "one\nchanged\n");

  auto diff = git_working_diff_against(repo.root_text(), "old.md", first, "new.md", repo.roots(),
                                       cache.path());
  ASSERT_TRUE(diff) << diff.error().message;
  EXPECT_NE(diff->diff.find("+changed"), std::string::npos);
  // The folder remains after the call while the file in it is gone, which shows that the route
  // through a scratch file was taken and cleaned up.
  EXPECT_TRUE(fs::exists(cache.path() / "git-diff-scratch"));
  EXPECT_TRUE(scratch_files().empty());

  // The working file is gone: compared with /dev/null.
  fs::remove(repo / "new.md");
  auto gone = git_working_diff_against(repo.root_text(), "old.md", first, "new.md", repo.roots(),
                                       cache.path());
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_NE(gone->diff.find("-one"), std::string::npos);
  EXPECT_TRUE(scratch_files().empty());

  auto missing = git_working_diff_against(repo.root_text(), "never.md", first, "new.md",
                                          repo.roots(), cache.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_type, "historical_path_not_found");
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(GitWorkingDiffAgainst, UnwritableCacheIsAScratchFailure) {
  Repo repo;
  repo.write("old.md", "one\n");
  const std::string first = repo.commit("one");
  repo.git("mv old.md new.md");
  repo.commit("move");
  // A plain file stands where the cache folder should be, so no subfolder can be made under it.
  // Unlike removed write permission, this also stops a test that runs as root.
  repo.write(".cache-file", "not a folder");
  auto diff = git_working_diff_against(repo.root_text(), "old.md", first, "new.md", repo.roots(),
                                       repo / ".cache-file");
  ASSERT_FALSE(diff);
  EXPECT_EQ(diff.error().error_type, "git_scratch_failed");
  EXPECT_TRUE(diff.error().message.starts_with("could not prepare historical diff: "));
}

TEST_F(GitWorkingDiffAgainst, FailedScratchDiffIsACommandFailureAndLeavesNoScratch) {
  Repo repo;
  repo.write("old.md", "one\n");
  const std::string first = repo.commit("one");
  repo.git("mv old.md new.md");
  repo.commit("move");
  repo.write("new.md", "one\nchanged\n");
  // git itself, except for the diff of the scratch copy, which ends with code 2 (git's own
  // error) or is killed by a signal (no code at all).
  for (const char* failure : {"exit 2", "kill -KILL $$"}) {
    // The script looks for --no-index among its arguments and hands other calls to git by its full
    // path, since a bare "git" would find the script again. Code 1 would not do as a failure: git
    // diff --no-index uses it to say that the files differ.
    testing::StandInGit git(std::string("case \"$*\" in *--no-index*) ") + failure +
                            ";; esac; exec /usr/bin/git \"$@\"");
    auto diff = git_working_diff_against(repo.root_text(), "old.md", first, "new.md", repo.roots(),
                                         cache.path());
    ASSERT_FALSE(diff) << failure;
    EXPECT_EQ(diff.error().error_type, "git_command_failed") << failure;
    EXPECT_EQ(diff.error().message, "could not read uncommitted changes") << failure;
    // The folder shows that the call got as far as the scratch stage before it failed, and the
    // next check that the failure still removed the file.
    EXPECT_TRUE(fs::exists(cache.path() / "git-diff-scratch")) << failure;
    EXPECT_TRUE(scratch_files().empty()) << failure;
  }
}

TEST(GitScratch, NamesAreUniqueAndFilesGoWithTheirHolder) {
  tevra::testing::TempDir cache;
  fs::path kept;
  {
    // Both holders are alive at the same time, so their files must have different names. Empty
    // content is accepted too.
    auto one = write_scratch_blob(cache.path(), "bytes");
    auto two = write_scratch_blob(cache.path(), "");
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->path(), two->path());
    EXPECT_TRUE(one->path().filename().native().starts_with("historical-"));
    // The path is copied out because the holder is gone when the file is looked for again.
    kept = one->path();
    EXPECT_TRUE(fs::exists(kept));
  }
  EXPECT_FALSE(fs::exists(kept));
}

// A repository whose configuration names programs: reading history and diffs starts none.
TEST(GitHostileRepository, ViewingRunsNoConfiguredProgram) {
  Repo repo;
  tevra::testing::TempDir marks;
  repo.write("a.md", "one\n");
  // Both commits are made before the configuration below, because staging files afterwards would
  // itself start the monitor and the filter.
  const std::string first = repo.commit("one");
  repo.git("mv a.md b.md");
  repo.write("b.md", "one\ntwo\n");
  const std::string second = repo.commit("two");
  const std::string mark = (marks.path() / "ran").native();
  // git adds arguments of its own to this command, and the closing # turns them into a shell
  // comment. The monitor leaves its mark first and then reports failure.
  repo.git("config core.fsmonitor " + testing::quoted("touch " + mark + "; false #"));
  repo.git("config diff.external " + testing::quoted("touch " + mark + "-ext #"));
  repo.git("config log.showSignature true");
  repo.git("config gpg.program " + testing::quoted("touch " + mark + "-gpg #"));
  // A filter the repository names for its notes, in both the one-shot and the long-running form.
  repo.write(".gitattributes", "*.md filter=evil\n");
  repo.git("config filter.evil.clean " + testing::quoted("touch " + mark + "-clean; cat #"));
  repo.git("config filter.evil.process " + testing::quoted("touch " + mark + "-process; false #"));
  // The working file has to differ from the index, or a diff would have no reason to pass its
  // content through the filter.
  repo.write("b.md", "one\ntwo\nthree\n");
  tevra::testing::TempDir cache;

  EXPECT_TRUE(git_file_log(repo.root_text(), "b.md", repo.roots()));
  EXPECT_TRUE(git_commit_diff(repo.root_text(), "b.md", second, repo.roots()));
  EXPECT_TRUE(git_range_diff(repo.root_text(), "a.md", first, "b.md", second, repo.roots()));
  EXPECT_TRUE(git_working_diff(repo.root_text(), "b.md", repo.roots()));
  // Different names take the route through a scratch file, and the call after this one, with equal
  // names, takes the direct one, so both are tried against the configuration.
  EXPECT_TRUE(git_working_diff_against(repo.root_text(), "a.md", first, "b.md", repo.roots(),
                                       cache.path()));
  EXPECT_TRUE(git_working_diff_against(repo.root_text(), "b.md", second, "b.md", repo.roots(),
                                       cache.path()));
  EXPECT_TRUE(git_repo_root((repo / "b.md").native(), repo.roots()));
  // The programs leave marks under different names in this one folder, so a single check covers
  // them together.
  EXPECT_TRUE(fs::is_empty(marks.path()));

  // The same repository does run its monitor and its filter for a plain git: the fixture is armed.
  repo.git("diff HEAD -- b.md", /*may_fail=*/true);
  EXPECT_TRUE(fs::exists(mark));
  // git prefers the long-running form when a filter has both, so that is the mark to look for and
  // not the one of the clean command.
  EXPECT_TRUE(fs::exists(mark + "-process"));
}

}  // namespace
}  // namespace tevra::git
