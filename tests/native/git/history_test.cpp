// File history on real repositories: renames followed across commits, the per-commit paths,
// the empty-file boundary, empty subjects, merges and repositories without commits.
#include "git/history.h"

#include <gtest/gtest.h>

#include <fstream>

#include "git/git_fixture.h"

namespace tevra::git {
namespace {

using testing::Repo;

std::vector<std::string> paths_of(const std::vector<CommitEntry>& log) {
  std::vector<std::string> out;
  for (const auto& entry : log) out.push_back(entry.path);
  return out;
}

// The file has three names over four commits, and the log is asked for under the last one, so the
// older commits can only be found by following the renames backwards.
TEST(GitFileLog, FollowsRenamesAcrossSeveralCommits) {
  Repo repo;
  repo.write("a.md", "line one\nline two\nline three\n");
  const std::string first = repo.commit("create");
  repo.git("mv a.md b.md");
  const std::string moved = repo.commit("rename to b");  // a pure rename
  repo.write("b.md", "line one\nline two\nline three\nline four\n");
  const std::string edited = repo.commit("");  // an empty subject
  repo.git("mv b.md sub/c.md", true);
  std::filesystem::create_directories(repo / "sub");
  repo.git("mv b.md sub/c.md");
  // The text after the blank line is the body of the message, and the log must answer the subject
  // without it.
  const std::string last = repo.commit("move into sub\n\nwith a body");

  auto log = git_file_log(repo.root_text(), "sub/c.md", repo.roots());
  ASSERT_TRUE(log) << log.error().message;
  ASSERT_EQ(log->size(), 4u);
  // The newest commit comes first, and each path is the name the file had once that commit was
  // made. The commit that renamed a.md is therefore listed as b.md.
  EXPECT_EQ(paths_of(*log), (std::vector<std::string>{"sub/c.md", "b.md", "b.md", "a.md"}));
  EXPECT_EQ((*log)[0].sha, last);
  EXPECT_EQ((*log)[0].subject, "move into sub");
  EXPECT_EQ((*log)[1].sha, edited);
  EXPECT_EQ((*log)[1].subject, "");
  EXPECT_EQ((*log)[2].sha, moved);
  EXPECT_EQ((*log)[3].sha, first);
  EXPECT_EQ((*log)[3].author, "Tester");
  // git chooses the length of a short id, so it is checked as a prefix of the full one and not
  // against a fixed length.
  EXPECT_TRUE(first.starts_with((*log)[3].short_sha));
  EXPECT_EQ((*log)[3].date.size(), 25u);  // 2026-01-01T00:00:00+00:00
}

// Empty files are all identical, so a rename from one says nothing about where the later text came
// from. The history therefore stops at that rename.
TEST(GitFileLog, RenameFromAnEmptyFileEndsTheHistory) {
  Repo repo;
  repo.write("old.md", "unrelated\ncontent\n");
  repo.commit("old");
  repo.git("rm -q old.md");
  repo.write("empty.md", "");
  repo.commit("empty file");
  repo.git("mv empty.md note.md");
  const std::string renamed = repo.commit("rename empty");
  repo.write("note.md", "now with text\n");
  const std::string filled = repo.commit("fill");

  auto log = git_file_log(repo.root_text(), "note.md", repo.roots());
  ASSERT_TRUE(log);
  // Of the four commits two remain, the one that filled the file and the rename itself. The commit
  // that added the empty file and the one before it are left out.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].sha, filled);
  EXPECT_EQ((*log)[1].sha, renamed);
  EXPECT_EQ((*log)[1].path, "note.md");
}

// Having no history is an answer and not an error. It is checked once with no commit at all, and
// once with a file on disk that was never added.
TEST(GitFileLog, EmptyWithoutCommitsOrForUnknownFiles) {
  Repo repo;
  repo.write("a.md", "a");
  auto none = git_file_log(repo.root_text(), "a.md", repo.roots());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  repo.commit("one");
  repo.write("b.md", "never committed");
  auto unknown = git_file_log(repo.root_text(), "b.md", repo.roots());
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

TEST(GitFileLog, DeletedFileStillHasItsHistory) {
  Repo repo;
  repo.write("a.md", "a\n");
  repo.commit("one");
  repo.git("rm -q a.md");
  repo.commit("gone");
  auto log = git_file_log(repo.root_text(), "a.md", repo.roots());
  ASSERT_TRUE(log);
  // The two entries are the commit that added the file and the one that removed it, so the log
  // does not need the file to exist on disk.
  EXPECT_EQ(log->size(), 2u);
}

TEST(GitFileLog, PathsAreHeldAgainstTheRoots) {
  Repo repo;
  repo.write("notes/a.md", "a");
  repo.write("private/b.md", "b");
  repo.commit("one");
  Repo foreign;
  foreign.write("notes/a.md", "x");
  foreign.commit("x");
  // Only the notes folder is allowed, so a file can belong to the repository and still be out of
  // bounds.
  const std::vector<std::string> roots = {(repo / "notes").native()};
  // The four cases share one error type, and the message tells them apart. A path with ".." is
  // refused for how it is written, with a message of its own, while the others are refused for
  // where they lead.
  const std::pair<std::pair<std::string, std::string>, std::string> refused[] = {
      {{repo.root_text(), "private/b.md"}, "path escapes the tracked folders"},
      {{repo.root_text(), "notes/../private/b.md"}, "relative path may not contain '..'"},
      {{repo.root_text(), "/etc/passwd"}, "path escapes the tracked folders"},
      // Another repository's history is not reachable through a deleted name.
      {{foreign.root_text(), "notes/gone.md"}, "path escapes the tracked folders"},
  };
  for (const auto& [args, message] : refused) {
    auto log = git_file_log(args.first, args.second, roots);
    ASSERT_FALSE(log) << args.second;
    EXPECT_EQ(log.error().error_type, "path_escapes_allowed_roots");
    EXPECT_EQ(log.error().message, message);
  }
}

TEST(GitFileLog, FailingPathResolutionKeepsTheHistoryUnderTheRequestedName) {
  Repo repo;
  repo.write("a.md", "one\n");
  repo.commit("one");
  repo.git("mv a.md b.md");
  repo.commit("two");
  // git itself for everything but the raw log, which fails.
  testing::StandInGit git(R"(case "$*" in *--raw*) exit 1;; esac; exec /usr/bin/git "$@")");
  auto log = git_file_log(repo.root_text(), "b.md", repo.roots());
  ASSERT_TRUE(log) << log.error().message;
  // Both commits are still found, so the rename was followed, but without the raw log the older
  // one cannot be given its own name. With a working raw log it would be listed as a.md.
  EXPECT_EQ(paths_of(*log), (std::vector<std::string>{"b.md", "b.md"}));
}

TEST(GitFileLog, CostsOneRawLog) {
  Repo repo;
  repo.write("a.md", "one\n");
  repo.commit("one");
  repo.git("mv a.md b.md");
  repo.commit("two");
  // git itself, with every call written down.
  testing::StandInGit git("echo \"$*\" >> \"$(dirname \"$0\")/calls\"; exec /usr/bin/git \"$@\"");
  auto log = git_file_log(repo.root_text(), "b.md", repo.roots());
  ASSERT_TRUE(log) << log.error().message;
  EXPECT_EQ(paths_of(*log), (std::vector<std::string>{"b.md", "a.md"}));
  // The script writes its calls next to itself, and the / operator of StandInGit gives the path to
  // that same folder.
  std::ifstream calls(git / "calls");
  int logs = 0, raw_logs = 0;
  for (std::string line; std::getline(calls, line);) {
    // The spaces keep words that merely contain "log" from being counted. The subcommand has one
    // on each side because other arguments stand before and after it.
    if (line.find(" log ") == std::string::npos) continue;
    ++logs;
    if (line.find(" --raw ") != std::string::npos) ++raw_logs;
  }
  // The commits and their paths come from the same log.
  EXPECT_EQ(logs, 1);
  EXPECT_EQ(raw_logs, 1);
}

TEST(GitFilePaths, ParsesRawEntries) {
  const std::string empty = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
  const std::string z40(40, '0');
  const std::string a(40, 'a'), b(40, 'b');
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the literals; as plain C strings they would end at
  // the first one. A record is a commit id followed by its raw entry, and a rename carries two
  // paths, the old one first. The merge has an id and no entry.
  const std::string output =
      "c1\0\n:100644 100644 "s + a + " " + b + " M\0x.md\0"s + "c2\0\n:100644 100644 "s + a + " " +
      a + " R100\0w.md\0x.md\0"s + "m3\0c4\0\n:100644 100644 "s + empty + " " + a +
      " R090\0e.md\0w.md\0"s + "c5\0\n:000000 100644 "s + z40 + " " + empty + " A\0e.md\0"s;
  const FilePaths paths = parse_file_paths(output, empty);
  // c1 and c2 each give x.md. m3 gives nothing, and c4 is kept although its source is the empty
  // blob. That makes c4 the boundary, so c5 is not read into the list.
  ASSERT_EQ(paths.entries.size(), 3u);
  EXPECT_EQ(paths.entries[0].path, "x.md");
  EXPECT_EQ(paths.entries[1].path, "x.md");  // the path after the rename
  EXPECT_EQ(paths.entries[2].sha, "c4");     // the merge "m3" has no pair
  EXPECT_EQ(paths.boundary, "c4");

  // With no empty blob id to compare with, no rename can mark the end, so c5 joins c1, c2 and c4.
  const FilePaths unbounded = parse_file_paths(output, std::nullopt);
  EXPECT_EQ(unbounded.entries.size(), 4u);
  EXPECT_FALSE(unbounded.boundary);
}

TEST(GitFileLogOutput, GivesEachCommitThePathOfItsRawEntries) {
  const std::string empty = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
  const std::string a(40, 'a'), b(40, 'b');
  using namespace std::string_literals;
  // A modified note, a merge without entries, a rename to a name holding line breaks, then a
  // rename from an empty file, which ends the history before the commit that added it.
  const std::string output =
      "s1\nh1\nAnn\n2024-01-01T00:00:00+00:00\nedit\0\n:100644 100644 "s + a + " " + b +
      " M\0x.md\0"s + "m2\nh2\nBo\nD2\nmerge\0"s + "s3\nh3\nAnn\nD3\nrename\0\n:100644 100644 "s +
      a + " " + a + " R100\0w.md\0x\n1\n2\n3\n4.md\0"s + "s4\nh4\nAnn\nD4\n\0\n:100644 100644 "s +
      empty + " " + a + " R090\0e.md\0w.md\0"s + "s5\nh5\nAnn\nD5\nadd\0\n:000000 100644 "s +
      std::string(40, '0') + " " + empty + " A\0e.md\0"s;
  const auto log = parse_file_log(output, "x.md", empty);
  // The merge counts here, unlike in the list of paths, so the four are s1, m2, s3 and s4. The
  // rename from the empty file in s4 ends the log before s5.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].sha, "s1");
  EXPECT_EQ(log[0].short_sha, "h1");
  EXPECT_EQ(log[0].author, "Ann");
  EXPECT_EQ(log[0].date, "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(log[0].subject, "edit");
  EXPECT_EQ(log[0].path, "x.md");
  EXPECT_EQ(log[1].path, "x.md");  // the merge keeps the requested name
  // Line breaks separate the fields of a commit, but a path ends at a zero byte. A name with line
  // breaks, some of its lines looking like fields, must come through whole.
  EXPECT_EQ(log[2].path, "x\n1\n2\n3\n4.md");
  EXPECT_EQ(log[3].sha, "s4");
  EXPECT_EQ(log[3].subject, "");
  EXPECT_EQ(log[3].path, "w.md");

  // Without the empty blob id there is no boundary, and s5 is listed as well.
  EXPECT_EQ(parse_file_log(output, "x.md", std::nullopt).size(), 5u);
}

TEST(GitCommitLog, SkipsMalformedRecords) {
  using namespace std::string_literals;
  // The first subject runs over a line break and has to stay in one piece. The second record
  // starts with a stray line break, which must not become part of its id, and ends in an empty
  // subject. The third lacks the fields of a commit and is skipped.
  const std::string output = "s1\nh1\nA\nD\nsubject\nmore\0\ns2\nh2\nB\nD\n\0junk\0"s;
  FilePaths paths;
  // Only s2 has a path of its own here, so s1 falls back to the requested name.
  paths.entries.push_back({"s2", "old.md"});
  const auto log = parse_commit_log(output, "new.md", paths);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].subject, "subject\nmore");
  EXPECT_EQ(log[0].path, "new.md");
  EXPECT_EQ(log[1].subject, "");
  EXPECT_EQ(log[1].path, "old.md");
}

}  // namespace
}  // namespace tevra::git
