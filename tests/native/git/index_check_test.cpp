// The index checks: the index file's version, and whether a moved file still holds what the
// index records for its old path (byte for byte, or differing only by CRLF line endings).
#include "git/index_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/git_fixture.h"

namespace tevra::git {
namespace {

using testing::Repo;
namespace fs = std::filesystem;

// The nanoseconds are cut to whole milliseconds by integer division before the conversion: 5 s and
// 123987654 ns give 5123. The tests below pass this value as the expected time, and a fraction
// left in it would break the exact comparison.
double mtime_ms(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
         static_cast<double>(info.st_mtim.tv_nsec / 1000000);
}

TEST(GitEqualsWithCrlf, LineEndings) {
  // The first text is the file's bytes and the second the recorded text, in which every \n must
  // appear as \r\n in the file. Two equal texts with a bare \n therefore do not match, and a \r
  // already in the recorded text has to be there in addition to the added one.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"a\r\nb", "a\nb", true},     {"a\nb", "a\nb", false},
      {"a\r\r\nb", "a\r\nb", true}, {"", "", true},
      {"a\r\n", "a\n", true},       {"a\n", "a\n", false},
      {"a\r\nb", "a\nbc", false},   {"a\r\nbc", "a\nb", false},
      {"a\r", "a\n", false},
  };
  for (const auto& [bytes, text, equal] : cases) {
    EXPECT_EQ(equals_with_crlf(bytes, text), equal) << bytes;
  }
}

TEST(GitParseU64, Decimal) {
  EXPECT_EQ(parse_u64_decimal("0"), 0u);
  EXPECT_EQ(parse_u64_decimal("+42"), 42u);
  // This is the largest value that fits. The list below holds the number one above it, which must
  // be refused and not wrap round to zero.
  EXPECT_EQ(parse_u64_decimal("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "1 ", "18446744073709551616", "0x1"}) {
    EXPECT_FALSE(parse_u64_decimal(bad)) << bad;
  }
}

TEST(GitIndexVersion, FollowsTheIndexFile) {
  Repo repo;
  // git writes the index when something is first staged, so a new repository has none and gets no
  // version.
  EXPECT_FALSE(git_index_version(repo.root_text()));  // no index yet
  repo.write("a.md", "a");
  repo.commit("one");
  auto first = git_index_version(repo.root_text());
  ASSERT_TRUE(first);
  const auto size = fs::file_size(repo / ".git/index");
  EXPECT_TRUE(first->ends_with(":" + std::to_string(size)));
  repo.write("a.md", "ab");
  // Editing the note does not touch the index; staging it does, and that is what must change the
  // version.
  repo.git("add a.md");
  auto second = git_index_version(repo.root_text());
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
}

TEST(GitIndexVersion, LinkedWorktreeAndRefusedForms) {
  Repo repo;
  repo.write("a.md", "a");
  repo.commit("one");
  repo.git("worktree add -q linked");
  // git writes an absolute gitdir; a relative one must work the same.
  repo.write("linked/.git", "gitdir: ../.git/worktrees/linked\n");
  auto linked = git_index_version((repo / "linked").native());
  ASSERT_TRUE(linked);
  // A linked worktree has an index of its own, and its size must appear here, not that of the main
  // one.
  EXPECT_TRUE(
      linked->ends_with(":" + std::to_string(fs::file_size(repo / ".git/worktrees/linked/index"))));

  Repo odd(false);
  EXPECT_FALSE(git_index_version(odd.root_text()));  // no .git
  odd.write(".git", "not a gitdir line\n");
  EXPECT_FALSE(git_index_version(odd.root_text()));
  odd.write(".git", "gitdir: " + std::string(5000, 'x'));
  EXPECT_FALSE(git_index_version(odd.root_text()));
  fs::remove(odd / ".git");
  // The link leads to a real git folder with an index, so it is refused for being a link and not
  // for what lies behind it.
  fs::create_directory_symlink(repo / ".git", odd / ".git");  // a link to elsewhere
  EXPECT_FALSE(git_index_version(odd.root_text()));
  fs::remove(odd / ".git");
  // Opening a pipe for reading waits for a writer, and none ever comes, so a check that opened it
  // would hang the test.
  ASSERT_EQ(::mkfifo((odd / ".git").c_str(), 0600), 0);  // never opened
  EXPECT_FALSE(git_index_version(odd.root_text()));
}

// The note is moved with a plain rename, so the index still records it under its old path. That is
// the state the function under test has to compare with.
class GitIndexMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("notes/old.md", "first line\nsecond line\n");
    repo.commit("one");
  }
  // Moves the committed note outside git, as a file manager would, optionally rewriting it.
  fs::path move_to(const std::string& rel, std::optional<std::string> content = std::nullopt) {
    fs::rename(repo / "notes/old.md", repo / rel);
    if (content) repo.write(rel, *content);
    return repo / rel;
  }
  GitResult<bool> matches(const fs::path& moved, double last_modified) {
    // Only the notes folder is allowed, although the index and the attributes file lie outside it.
    return git_index_matches_file((repo / "notes/old.md").native(), moved.native(),
                                  {(repo / "notes").native()}, last_modified);
  }
  Repo repo;
};

TEST_F(GitIndexMatches, SameContentUnderANewName) {
  const auto moved = move_to("notes/new.md");
  const double seen = mtime_ms(moved);
  EXPECT_EQ(matches(moved, seen).value(), true);
  EXPECT_EQ(matches(moved, 0).value(), false);
  // One millisecond of difference is enough for a no, because the file may have changed since the
  // caller looked at it. NaN is equal to nothing, so it gives the same answer.
  EXPECT_EQ(matches(moved, seen + 1).value(), false);
  EXPECT_EQ(matches(moved, std::nan("")).value(), false);
}

TEST_F(GitIndexMatches, CrlfWorkingCopyMatchesUnlessAttributesChangeBytes) {
  const auto moved = move_to("notes/new.md", "first line\r\nsecond line\r\n");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), true);
  repo.write(".gitattributes", "*.md text eol=crlf\n");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), true);
  // The file's bytes are the same as before. A filter, or ident below, can make the working copy
  // differ from the index by more than line endings, so the comparison is no longer accepted.
  repo.write(".gitattributes", "*.md filter=lfs\n");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), false);
  repo.write(".gitattributes", "*.md ident\n");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), false);
}

TEST_F(GitIndexMatches, ChangedContentOrUntrackedOldPath) {
  const auto moved = move_to("notes/new.md", "first line\nsecond line!\n");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), false);
  repo.write("notes/stray.md", "x");
  // A path the index does not know gives a plain no and not an error.
  auto untracked =
      git_index_matches_file((repo / "notes/never.md").native(), (repo / "notes/stray.md").native(),
                             {(repo / "notes").native()}, mtime_ms(repo / "notes/stray.md"));
  ASSERT_TRUE(untracked);
  EXPECT_FALSE(*untracked);
}

TEST_F(GitIndexMatches, ExecutableModeCounts) {
  repo.git("update-index --chmod=+x notes/old.md");
  repo.commit("exec");
  const auto moved = move_to("notes/new.md");
  EXPECT_EQ(matches(moved, mtime_ms(moved)).value(), true);
}

TEST_F(GitIndexMatches, NewFileOutsideTheRepositoryOrRoots) {
  Repo outside(false);
  outside.write("copy.md", "first line\nsecond line\n");
  const auto copy = outside / "copy.md";
  // The copy has the right content and lies in an allowed folder, but outside the repository, so
  // the answer is no. Without that folder among the roots, the same call below is an error.
  auto other =
      git_index_matches_file((repo / "notes/old.md").native(), copy.native(),
                             {(repo / "notes").native(), outside.root_text()}, mtime_ms(copy));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  auto refused = git_index_matches_file((repo / "notes/old.md").native(), copy.native(),
                                        {(repo / "notes").native()}, mtime_ms(copy));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error_type, "path_escapes_allowed_roots");
}

TEST_F(GitIndexMatches, PipeUnderANoteNameIsNeverRead) {
  ASSERT_EQ(::mkfifo((repo / "notes/pipe.md").c_str(), 0600), 0);
  // The time passed is the pipe's own, so a wrong time cannot be what turns it down.
  auto answer = matches(repo / "notes/pipe.md", mtime_ms(repo / "notes/pipe.md"));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace tevra::git
