// The folder scan on small fixture trees: walk order, the depth limit and the directory budget,
// empty directories, links, unreadable directories, the error codes, the fingerprint with the
// root ".gitignore", progress reports, and the two commands through the dispatcher.
#include "fs/scan.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "filter/filter_cases.h"
#include "fs/scan_commands.h"
#include "test_support/fake_shell.h"
#include "util/json_payload.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::TestApp;

// Takes its lists from the filter the shared name cases were written for, so both judge names
// alike. Depth limit, descend-only list, excluded paths and the fingerprint flags keep their
// defaults, and the budget of 50000 is far above any fixture here; a test that needs a limit sets
// it itself.
ScanTreeConfig page_config() {
  const filter::PathFilter filter = testing::filter_cases::page_filter();
  ScanTreeConfig config;
  config.ignored_dirs = filter.ignored_dirs;
  config.ignored_dir_paths = filter.ignored_dir_paths;
  config.tracked_extensions = filter.tracked_extensions;
  config.excluded_suffixes = filter.excluded_suffixes;
  config.dotted_excluded_extensions = filter.dotted_excluded_extensions;
  config.dir_budget = 50000;
  config.scan_id = "scan-1";
  return config;
}

// Works on its own copy, so the caller's configuration stays as it was. The ".gitignore" flag has
// an effect only together with the fingerprint, which is why both are set here.
ScanTreeConfig fingerprinting(ScanTreeConfig config, bool gitignore = true) {
  config.fingerprint = true;
  config.check_gitignore = gitignore;
  return config;
}

// Creates missing parents and replaces a file that is already there, so a second call with text of
// another length changes the file's size as well as its time.
void write_file(const stdfs::path& path, std::string_view content = "x") {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Sets a file's last-write time to the given nanoseconds since the epoch.
void set_mtime(const stdfs::path& path, std::int64_t ns) {
  // UTIME_OMIT leaves the access time alone. The division splits the value for the system call:
  // 1700000000123456789 becomes 1700000000 seconds and 123456789 nanoseconds. The value must not
  // be negative, as its remainder would then be out of range.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Scans without a progress sink or an executor. A failure is recorded with EXPECT, because ASSERT
// cannot be used in a function that returns a value, and the caller then goes on with an empty
// result.
ScanTreeResult scan_ok(const stdfs::path& root, const ScanTreeConfig& config) {
  auto scanned = scan_tree(root.string(), config);
  EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error().message);
  return scanned ? std::move(*scanned) : ScanTreeResult{};
}

// Keeps the order of the result, so comparing the list also checks the order of the walk.
std::vector<std::string> file_paths(const ScanTreeResult& result) {
  std::vector<std::string> out;
  for (const ScannedFile& file : result.files) out.push_back(file.path);
  return out;
}

using Paths = std::vector<std::string>;

// The files are created out of order, so the expected order can only come from the scan. Names
// compare by byte: "B.md" (0x42) precedes "a.md" (0x61). Each level is finished before the next,
// which puts "z/y.md" ahead of "z/q/deep.md".
TEST(ScanTest, WalksBreadthFirstInByteOrder) {
  TempDir dir;
  for (const char* file : {"b.md", "a.md", "B.md", "a/x.md", "z/y.md", "z/q/deep.md", "z/q/r/s.md"})
    write_file(dir / file);
  set_mtime(dir / "a.md", 1700000000123456789);
  const ScanTreeResult result = scan_ok(dir.path(), page_config());
  EXPECT_EQ(file_paths(result),
            (Paths{"B.md", "a.md", "b.md", "a/x.md", "z/y.md", "z/q/deep.md", "z/q/r/s.md"}));
  EXPECT_EQ(result.directory_paths, (Paths{"a", "z", "z/q", "z/q/r"}));
  // `dirs` holds only the empty directories, while `directory_paths` names every directory found
  // below the root. The visited count includes the root: 1 + 4 = 5.
  EXPECT_TRUE(result.dirs.empty());
  EXPECT_EQ(result.dirs_visited, 5u);
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(result.unreadable_dirs, 0u);
  EXPECT_FALSE(result.fingerprint);
  EXPECT_FALSE(result.gitignore_content);

  const ScannedFile& a = result.files[1];
  EXPECT_EQ(a.name, "a.md");
  EXPECT_EQ(a.mtime_ms, 1700000000123);  // the sub-millisecond part dropped
  EXPECT_EQ(a.abs_path, (dir / "a.md").string());
  // Size and inode are compared with what the system itself reports, since neither can be known in
  // advance.
  struct stat seen {};
  ASSERT_EQ(::stat((dir / "a.md").c_str(), &seen), 0);
  EXPECT_EQ(a.size, static_cast<std::uint64_t>(seen.st_size));
  EXPECT_EQ(a.inode, static_cast<std::uint64_t>(seen.st_ino));
  EXPECT_EQ(result.files[4].abs_path, (dir / "z" / "y.md").string());

  // The root is used exactly as received: a trailing separator is not doubled.
  const ScanTreeResult trailing = scan_ok(dir.path().string() + "/", page_config());
  EXPECT_EQ(trailing.files[0].abs_path, (dir / "B.md").string());

  const auto json = result.to_json();
  EXPECT_EQ(json.begin().key(), "files");  // no fingerprint or .gitignore members
  // Pins the order of the members and their types. The inode is written as a string, which keeps a
  // 64-bit number exact where a reader holds numbers as doubles, exact only up to 2^53.
  EXPECT_EQ(json["files"][1].dump(),
            R"({"name":"a.md","path":"a.md","mtimeMs":1700000000123,"absPath":")" +
                (dir / "a.md").string() + R"(","size":)" + std::to_string(seen.st_size) +
                R"(,"inode":")" + std::to_string(seen.st_ino) + R"("})");
  // The answer the page reads is the same text.
  EXPECT_EQ(nlohmann::json::parse(result.to_json_text())["files"][1], json["files"][1]);
}

TEST(ScanTest, ClassifiesEntriesWithTheSharedFilter) {
  TempDir dir;
  // The table pairs each name with whether it is tracked. The empty name is left out because
  // joining it to the folder gives the folder itself, not a file.
  for (const auto& [name, tracked] : testing::filter_cases::kPageNames) {
    if (!name.empty()) write_file(dir / name);
  }
  // The next files differ in where they lie, not in their names: below ignored directories at two
  // depths, below an ignored path, and below the two patterns set further down. "keep/c.md" and
  // "x/.claude/notes.md" are the neighbours that must survive.
  write_file(dir / "node_modules/pkg/readme.md");
  write_file(dir / "docs/node_modules/readme.md");
  write_file(dir / "x/.claude/worktrees/w/a.md");
  write_file(dir / "x/.claude/notes.md");
  write_file(dir / "drafts/a.md");
  write_file(dir / "keep/a.tmp/b.md");
  write_file(dir / "keep/c.md");
  // Two names that look like leftovers of a save and differ only in their ending. The one ending
  // in ".md" is listed like any note, the other is not.
  write_file(dir / ".tevrasyncd-tmp-tv-0123456789abcdef.tvtmp.md");
  write_file(dir / ".tevrasyncd-tmp-tv-0123456789abcdef.tvtmp");
  ScanTreeConfig config = page_config();
  // "/Drafts/" has to exclude "drafts", so neither letter case nor the slashes around a pattern
  // matter, and "*.tmp" has to exclude a directory inside "keep", not just an entry of the root.
  config.excluded_paths = {"/Drafts/", "*.tmp"};
  const ScanTreeResult result = scan_ok(dir.path(), config);

  Paths expected;
  std::vector<std::string> names;
  for (const auto& [name, tracked] : testing::filter_cases::kPageNames) {
    if (tracked && !name.empty()) names.push_back(name);
  }
  names.push_back(".tevrasyncd-tmp-tv-0123456789abcdef.tvtmp.md");
  // Sorting std::string compares unsigned bytes, the same order the walk uses. The deeper files
  // are appended afterwards because the root's files come first whatever their names are.
  std::sort(names.begin(), names.end());
  expected = names;
  expected.insert(expected.end(), {"keep/c.md", "x/.claude/notes.md"});
  EXPECT_EQ(file_paths(result), expected);
  // The excluded and ignored directories are missing here too: they are neither entered nor named.
  EXPECT_EQ(result.directory_paths, (Paths{"docs", "keep", "x", "x/.claude"}));
  // "docs" held only an ignored directory: it is not empty, it had an entry.
  EXPECT_TRUE(result.dirs.empty());
}

// A directory counts as empty if clutter is all it holds. "junk" qualifies with "Thumbs.db" and
// "._x"; "untracked" and "dotted" do not, because an ordinary file that is merely not tracked
// still occupies its folder.
TEST(ScanTest, ListsDirectoriesOfOnlyClutterAsEmpty) {
  TempDir dir;
  stdfs::create_directories(dir / "empty");
  write_file(dir / "junk/Thumbs.db");
  write_file(dir / "junk/._x");
  write_file(dir / "untracked/a.txt");
  write_file(dir / "dotted/.hidden.json");
  const ScanTreeResult result = scan_ok(dir.path(), page_config());
  EXPECT_EQ(result.directory_paths, (Paths{"dotted", "empty", "junk", "untracked"}));
  EXPECT_EQ(result.dirs, (Paths{"empty", "junk"}));
  EXPECT_TRUE(result.files.empty());
}

TEST(ScanTest, StopsAtTheDepthLimit) {
  TempDir dir;
  for (const char* file :
       {"top.md", "a/one.md", "a/b/two.md", ".agents/x.md", ".agents/sub/y.md", "other/z.md"})
    write_file(dir / file);
  // An unset `descend_only` means no restriction, while a set but empty list means that no
  // directory is entered; the last row depends on this difference. `visited` counts the root as
  // well.
  struct Case {
    std::string what;
    std::optional<std::uint32_t> max_depth;
    std::optional<Paths> descend_only;
    std::vector<std::string> ignored;
    Paths files, directories;
    std::uint32_t visited;
  };
  // The root is level 1. With limit 2 the walk visits the root, ".agents", "a" and "other", which
  // makes 4, and "a/b" is not even named. A descend-only directory starts its own count: with
  // limit 1 both the root and ".agents" are listed, but "sub" is not. The row after that shows
  // that being on the descend-only list outweighs an ignored name.
  const std::vector<Case> table = {
      {"depth 0 lists nothing", 0, {}, {}, {}, {}, 0},
      {"depth 1 lists the root", 1, {}, {}, {"top.md"}, {}, 1},
      {"depth 2",
       2,
       {},
       {},
       {"top.md", ".agents/x.md", "a/one.md", "other/z.md"},
       {".agents", "a", "other"},
       4},
      {"descend-only dirs are second roots",
       1,
       Paths{".agents"},
       {},
       {"top.md", ".agents/x.md"},
       {".agents"},
       2},
      {"descend-only ignores the ignore lists at the root",
       {},
       Paths{".agents"},
       {".agents"},
       {"top.md", ".agents/x.md"},
       {".agents"},
       2},
      {"an empty descend-only list enters nothing", {}, Paths{}, {}, {"top.md"}, {}, 1},
  };
  for (const Case& c : table) {
    ScanTreeConfig config = page_config();
    config.max_depth = c.max_depth;
    config.root_descend_only = c.descend_only;
    // The row's names are added to the shared ignore list instead of replacing it, so the usual
    // rules stay in force.
    config.ignored_dirs.insert(config.ignored_dirs.end(), c.ignored.begin(), c.ignored.end());
    const ScanTreeResult result = scan_ok(dir.path(), config);
    EXPECT_EQ(file_paths(result), c.files) << c.what;
    EXPECT_EQ(result.directory_paths, c.directories) << c.what;
    EXPECT_EQ(result.dirs_visited, c.visited) << c.what;
    // Stopping at the depth limit is a complete answer to what was asked; only the budget marks a
    // result as truncated.
    EXPECT_FALSE(result.truncated) << c.what;
  }
}

// The tree has four directories: the root, "m", "m/o" and "n". The same tree is scanned with
// budgets around that number, which shows both where the walk stops and that a truncated walk has
// no fingerprint.
TEST(ScanTest, StopsAtTheDirectoryBudget) {
  TempDir dir;
  for (const char* file : {"a.md", "m/n.md", "m/o/p.md", "n/q.md", "z.md"}) write_file(dir / file);

  ScanTreeConfig config = fingerprinting(page_config());
  config.dir_budget = 0;
  ScanTreeResult result = scan_ok(dir.path(), config);
  EXPECT_TRUE(result.truncated);
  EXPECT_TRUE(result.files.empty());
  EXPECT_EQ(result.dirs_visited, 0u);
  EXPECT_FALSE(result.fingerprint);
  EXPECT_EQ(result.gitignore_content, "");  // read before the walk, still answered

  // The root alone: its entries after the first directory are dropped unseen.
  config.dir_budget = 1;
  // The root uses up the budget of 1, so meeting "m" ends the listing. "a.md" sorts before "m" and
  // is kept, "z.md" sorts after it and is lost.
  result = scan_ok(dir.path(), config);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(file_paths(result), (Paths{"a.md"}));
  EXPECT_EQ(result.dirs_visited, 1u);
  EXPECT_FALSE(result.fingerprint);

  // The budget counts directories visited plus those still queued.
  config.dir_budget = 3;
  // While the root is listed, "m" finds 1 visited and 0 queued, "n" finds 1 and 1, and both fit
  // under 3. Inside "m", 2 are visited and "n" is still queued, so "m/o" no longer fits. "n",
  // already queued, is still walked, which is why "n/q.md" appears.
  result = scan_ok(dir.path(), config);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(file_paths(result), (Paths{"a.md", "z.md", "m/n.md", "n/q.md"}));
  EXPECT_EQ(result.directory_paths, (Paths{"m", "n"}));

  // Exactly as many as the tree has: reaching the budget without needing more is not truncation,
  // and the fingerprint is back.
  config.dir_budget = 4;
  result = scan_ok(dir.path(), config);
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(result.files.size(), 5u);
  EXPECT_TRUE(result.fingerprint);
}

// Everything here that is not a regular file or a real directory has a name that would otherwise
// be accepted, so only the kind of entry can keep it out.
TEST(ScanTest, NeverFollowsLinksBelowTheRoot) {
  TempDir dir;
  write_file(dir / "target.md");
  write_file(dir / "real/inner.md");
  stdfs::create_symlink("target.md", dir / "link.md");
  stdfs::create_directory_symlink("real", dir / "linked");
  stdfs::create_symlink("missing.md", dir / "dangling.md");
  // A named pipe with a tracked extension: it must be skipped by its type.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  const ScanTreeResult result = scan_ok(dir.path(), fingerprinting(page_config()));
  EXPECT_EQ(file_paths(result), (Paths{"target.md", "real/inner.md"}));
  EXPECT_EQ(result.directory_paths, (Paths{"real"}));
  // Skipped links and pipes leave the scan complete, unlike unreadable directories, which cost it
  // the fingerprint.
  EXPECT_TRUE(result.fingerprint);

  // A root that is itself a link to a directory is listed through it.
  TempDir other;
  stdfs::create_directory_symlink(dir.path(), other / "root");
  const ScanTreeResult through = scan_ok(other / "root", page_config());
  EXPECT_EQ(file_paths(through), file_paths(result));
  // The absolute path is built from the root as it was given, not from the place the link leads
  // to.
  EXPECT_EQ(through.files[0].abs_path, (other / "root" / "target.md").string());
}

// Two groups of refusals. A root that cannot be opened as a directory gives "root_not_found" with
// the system's message, and a path refused for its text gives "scan_failed". "x/../y" names
// nothing that exists and still gets the second answer, so the text is checked before the disk is
// asked.
TEST(ScanTest, AnswersTheErrorCodes) {
  TempDir dir;
  write_file(dir / "file.md");
  stdfs::create_symlink("nowhere", dir / "dangling");
  // A link to itself, which the system gives up on with error 40 instead of the 2 it gives for a
  // dangling link.
  stdfs::create_symlink("loop", dir / "loop");
  struct Case {
    std::string root, code, message;
  };
  const std::vector<Case> table = {
      {(dir / "missing").string(), "root_not_found", "No such file or directory (os error 2)"},
      {(dir / "file.md").string(), "root_not_found", "Not a directory (os error 20)"},
      {(dir / "dangling").string(), "root_not_found", "No such file or directory (os error 2)"},
      {(dir / "loop").string(), "root_not_found",
       "Too many levels of symbolic links (os error 40)"},
      {"", "root_not_found", "No such file or directory (os error 2)"},
      {dir.path().string() + "/x/../y", "scan_failed",
       "path rejected: '..' components are not allowed"},
      {"..", "scan_failed", "path rejected: '..' components are not allowed"},
      {dir.path().string() + std::string("\0x", 2), "scan_failed",
       "path rejected: path contains an interior NUL byte"},
  };
  // The test ends at the first root that scans successfully, because there is no error to read
  // from such a result.
  for (const Case& c : table) {
    auto scanned = scan_tree(c.root, page_config());
    ASSERT_FALSE(scanned) << c.root;
    EXPECT_EQ(scanned.error().error_type, c.code) << c.root;
    EXPECT_EQ(scanned.error().message, c.message) << c.root;
  }
}

// Runs `body` without the right to read what its owner locked away: directly for an ordinary
// user, and as "nobody" in a forked child when the tests run as root (as CI does), since root
// reads everything. The child reports its failures on the shared output and through its status.
void as_unprivileged(const stdfs::path& fixture,
                     const std::function<void(const stdfs::path&)>& body) {
  // An ordinary user is already bound by the file modes, so the body runs in this process and its
  // failures count directly.
  if (::geteuid() != 0) {
    body(fixture);
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  // The skip returns from this helper only; the caller goes on and gives the folders their modes
  // back.
  if (!nobody) GTEST_SKIP() << "running as root and no user \"nobody\" to drop to";
  // The ids are copied out at once, as getpwnam answers with storage that a later lookup may
  // overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // Text still buffered at the fork would exist in both processes and be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: changing the groups needs root, which setuid gives up, so the user comes
    // last. Status 90 is kept for a failed drop, so that the parent can tell it from status 1, a
    // failed check.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(90);
    body(fixture);
    // _exit does not flush the output buffers, so the failure messages have to be written out
    // first. Leaving that way also skips the destructors of the test's objects, so the child does
    // not remove the temporary folder its parent still uses.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so a crash is caught here before the status is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 90) << "could not drop to user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged scan failed; see its output above";
}

// May run in a forked child, where a failed check reaches the parent only through the child's
// output and exit status. Whatever it needs from the fixture therefore has to be set up by the
// caller beforehand.
void check_unreadable_tree(const stdfs::path& root) {
  const ScanTreeResult result = scan_ok(root, fingerprinting(page_config()));
  // "locked" cannot be opened; "blind" can be listed, but nothing inside it can be reached.
  EXPECT_EQ(result.unreadable_dirs, 2u);  // "locked" and "blind/sub"
  // Reading a directory's names takes the read permission alone, so "blind/f.md" is known.
  // Reaching the entry takes the execute permission, which is why its time stays 0 and "blind/sub"
  // cannot be opened.
  EXPECT_EQ(file_paths(result), (Paths{"a.md", "blind/f.md", "open/b.md"}));
  EXPECT_EQ(result.files[1].mtime_ms, 0);  // listed although its metadata could not be read
  EXPECT_NE(result.files[0].mtime_ms, 0);
  EXPECT_EQ(result.directory_paths, (Paths{"blind", "open"}));
  // The root, "blind" and "open". The two unreadable directories are counted apart, and they do
  // not appear in `directory_paths` either.
  EXPECT_EQ(result.dirs_visited, 3u);
  // Changes below an unreadable directory would go unseen, so no fingerprint is given for an
  // incomplete view.
  EXPECT_FALSE(result.fingerprint);

  // The same directory as the root is an error of the whole scan, with a code of its own, not one
  // more in the count.
  auto locked_root = scan_tree((root / "locked").string(), page_config());
  ASSERT_FALSE(locked_root);
  EXPECT_EQ(locked_root.error().error_type, "root_unreadable");
  EXPECT_EQ(locked_root.error().message, "Permission denied (os error 13)");
}

// The modes are set in a fixed order: first the folders that must be open, then the two that are
// closed. An ordinary user could not reach "blind/sub" any more once "blind" had lost its execute
// permission.
TEST(ScanTest, CountsUnreadableDirectoriesBelowTheRoot) {
  TempDir dir;
  const stdfs::path root = dir / "tree";
  for (const char* file : {"a.md", "locked/secret.md", "blind/f.md", "blind/sub/g.md", "open/b.md"})
    write_file(root / file);
  // The temporary folder and the tree's root must be passable for another user, or the scan as
  // "nobody" would fail at the root. "blind/sub" is opened as well, so that only its parent's mode
  // keeps the scan out.
  for (const stdfs::path& folder : {dir.path(), root, root / "open", root / "blind/sub"}) {
    ::chmod(folder.c_str(), 0755);
  }
  ::chmod((root / "locked").c_str(), 0);
  ::chmod((root / "blind").c_str(), 0444);  // listable, but nothing inside can be reached
  // The modes are restored after this returns, so that the temporary folder can be emptied again.
  as_unprivileged(root, check_unreadable_tree);
  ::chmod((root / "locked").c_str(), 0755);
  ::chmod((root / "blind").c_str(), 0755);
}

// First come the changes that must leave the fingerprint as it is, all compared with `base`, then
// those that must alter it. The files added in the first half stay in place for the second.
TEST(ScanTest, FingerprintFollowsWhatThePageCaresAbout) {
  TempDir dir;
  write_file(dir / "a.md", "one");
  write_file(dir / "sub/b.md", "two");
  write_file(dir / "node_modules/c.md");
  stdfs::create_directories(dir / "empty");
  const ScanTreeConfig config = fingerprinting(page_config());
  // An empty `root` stands for the fixture folder. The length is checked only when there is a
  // fingerprint, so a missing one fails the test without an empty optional being read.
  const auto fingerprint = [&](const ScanTreeConfig& with, const std::string& root = {}) {
    const ScanTreeResult result = scan_ok(root.empty() ? dir.path().string() : root, with);
    EXPECT_TRUE(result.fingerprint);
    if (result.fingerprint) {
      EXPECT_EQ(result.fingerprint->size(), 16u);
    }
    return result.fingerprint.value_or("");
  };
  const std::string base = fingerprint(config);
  // Two scans of an unchanged tree must agree, or none of the comparisons below would mean
  // anything.
  EXPECT_EQ(fingerprint(config), base);

  // Unchanged by: the scan's id and progress flag, another spelling of the root, untracked or
  // ignored files, a non-empty directory's own time.
  ScanTreeConfig other_id = config;
  other_id.scan_id = "another";
  other_id.emit_progress = true;
  EXPECT_EQ(fingerprint(other_id), base);
  const std::string spelled = dir.path().string();
  EXPECT_EQ(fingerprint(config, spelled + "/"), base);
  EXPECT_EQ(fingerprint(config, spelled + "//./"), base);
  write_file(dir / "notes.txt");
  write_file(dir / "node_modules/d.md");
  // Adding this file also changes the time of "sub" itself, which must not count because the
  // directory is not empty.
  write_file(dir / "sub/Thumbs.db");
  EXPECT_EQ(fingerprint(config), base);

  // Changed by: any other member of the configuration, a tracked file's size or time, an empty
  // directory appearing or going, a tracked file appearing, the ".gitignore".
  ScanTreeConfig deeper = config;
  // A limit of 50 reaches exactly the same files in this shallow tree, so the difference can only
  // come from the configuration.
  deeper.max_depth = 50;
  EXPECT_NE(fingerprint(deeper), base);
  ScanTreeConfig no_gitignore = config;
  no_gitignore.check_gitignore = false;
  const std::string without_gitignore = fingerprint(no_gitignore);
  EXPECT_NE(without_gitignore, base);

  // Each new value is compared with all the earlier ones, not just the last, so a change that
  // brings back an older fingerprint fails too.
  std::vector<std::string> seen = {base, without_gitignore};
  const auto expect_new = [&](const std::string& what) {
    const std::string now = fingerprint(config);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end()) << what;
    seen.push_back(now);
  };
  set_mtime(dir / "a.md", 1600000000000000001);
  expect_new("time");
  // One nanosecond later than before. Both times give the same `mtime_ms`, so the fingerprint has
  // to use a finer time than the answer shows.
  set_mtime(dir / "a.md", 1600000000000000002);
  expect_new("time to the nanosecond");
  write_file(dir / "a.md", "three");
  // Writing the file changed its time. Setting the old one again leaves the size, now 5 bytes
  // instead of 3, as the only difference.
  set_mtime(dir / "a.md", 1600000000000000002);
  expect_new("size");
  stdfs::create_directories(dir / "sub/new-empty");
  expect_new("an empty directory");
  // The directory stops being empty at the moment a tracked file appears in it, so two things
  // change at once.
  write_file(dir / "sub/new-empty/n.md");
  expect_new("a file in it");
  write_file(dir / ".gitignore", "node_modules\n");
  expect_new("a .gitignore");
  write_file(dir / ".gitignore", "dist\n");
  set_mtime(dir / ".gitignore", 1600000000000000000);
  expect_new("another .gitignore");
}

TEST(ScanTest, ReadsTheRootGitignoreOnlyWithTheFingerprint) {
  TempDir dir;
  write_file(dir / "a.md");
  ScanTreeConfig config = fingerprinting(page_config());
  ScanTreeResult result = scan_ok(dir.path(), config);
  // A missing ".gitignore" is answered as empty text, which differs from no value at all: the
  // latter means that the file was not asked for or could not be read as text.
  EXPECT_EQ(result.gitignore_content, "");
  EXPECT_TRUE(result.fingerprint);

  write_file(dir / ".gitignore", "build/\n*.log\n");
  result = scan_ok(dir.path(), config);
  EXPECT_EQ(result.gitignore_content, "build/\n*.log\n");
  EXPECT_TRUE(result.fingerprint);
  // Members keep the order they are written in; sorted by name, "files" would come before
  // "fingerprint".
  EXPECT_EQ(result.to_json().begin().key(), "fingerprint");

  ScanTreeConfig unasked = page_config();
  unasked.check_gitignore = true;  // without the fingerprint nothing is read
  EXPECT_FALSE(scan_ok(dir.path(), unasked).gitignore_content);

  // The byte 0xFF never occurs in UTF-8. The scan still lists the files, but answers neither the
  // content nor a fingerprint that would depend on it.
  write_file(dir / ".gitignore", "bad \xff\n");
  result = scan_ok(dir.path(), config);
  EXPECT_FALSE(result.gitignore_content);
  EXPECT_FALSE(result.fingerprint);
  EXPECT_EQ(result.files.size(), 1u);

  // Never read from anything but a regular file: a pipe would block the scan.
  stdfs::remove(dir / ".gitignore");
  // The pipe has no writer, so a plain open for reading would wait forever; the test would hang
  // here rather than fail.
  ASSERT_EQ(::mkfifo((dir / ".gitignore").c_str(), 0600), 0);
  result = scan_ok(dir.path(), config);
  EXPECT_FALSE(result.gitignore_content);
  EXPECT_FALSE(result.fingerprint);
}

// Mounting the folder inside itself gives a loop without any link, so the rule about links cannot
// end the walk. The scan has to notice that "loop" is the root again.
TEST(ScanTest, WalksAMountedAncestorOnce) {
  TempDir dir;
  write_file(dir / "a.md");
  stdfs::create_directories(dir / "loop");
  // Binding needs a privilege that test runs often lack, hence the skip. MS_BIND without MS_REC
  // takes over the folder but not mounts below it.
  if (::mount(dir.path().c_str(), (dir / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  // Nothing between mounting and unmounting may return early, and scan_ok only records a failure.
  // The mount is gone before the results are checked and before the temporary folder is removed.
  const ScanTreeResult result = scan_ok(dir.path(), page_config());
  ::umount2((dir / "loop").c_str(), MNT_DETACH);
  EXPECT_EQ(file_paths(result), (Paths{"a.md"}));
  EXPECT_FALSE(result.truncated);
  // Only the root is visited; "loop" is neither listed a second time nor counted against the
  // budget.
  EXPECT_EQ(result.dirs_visited, 1u);
}

TEST(ScanTest, ReportsProgressAtItsPace) {
  TempDir dir;
  // More than 1000 directories, so that at least one report is due by count even if the scan takes
  // less than 200 ms.
  for (int i = 0; i < 1500; ++i) {
    write_file(dir / ("d" + std::to_string(i)) / "n.md");
  }
  ScanTreeConfig config = page_config();
  config.emit_progress = true;
  using Clock = std::chrono::steady_clock;
  // Pairs a report with the moment it arrived, so that the pace can be checked after the scan.
  struct Report {
    ScanProgress progress;
    Clock::time_point at;
  };
  std::vector<Report> reports;
  // Taken before the scan begins, so the interval measured for the first report cannot come out
  // shorter than the scan's own.
  const Clock::time_point start = Clock::now();
  const ScanTreeResult result = scan_tree(dir.path().string(), config, [&](const ScanProgress& p) {
                                  reports.push_back({p, Clock::now()});
                                }).value();
  ASSERT_FALSE(reports.empty());
  std::uint32_t previous_dirs = 0;
  Clock::time_point previous_at = start;
  for (const Report& report : reports) {
    EXPECT_EQ(report.progress.scan_id, "scan-1");
    // Counted from the previous report, or from 0 for the first. If one arrives at 640 because 200
    // ms have passed, the next one due by count comes at 1640. The limit of 195 ms below allows
    // for the small delay between the scan's clock and this one.
    const std::uint32_t step = report.progress.dirs_visited - previous_dirs;
    // Either 1000 more directories, or 200 ms since the last report.
    EXPECT_TRUE(step == 1000 || report.at - previous_at >= std::chrono::milliseconds(195))
        << "step " << step;
    EXPECT_LE(report.progress.files_found, result.files.size());
    previous_dirs = report.progress.dirs_visited;
    previous_at = report.at;
  }
  // The last report need not carry the final total: a fast scan of these 1501 directories may
  // report 1000 and then simply finish.
  EXPECT_LE(reports.back().progress.dirs_visited, result.dirs_visited);

  // The sink is still passed, so the flag alone has to keep it silent.
  config.emit_progress = false;
  reports.clear();
  (void)scan_tree(dir.path().string(), config, [&](const ScanProgress& p) {
    reports.push_back({p, Clock::now()});
  });
  EXPECT_TRUE(reports.empty());
}

TEST(ScanTest, ReadsTheConfigurationInBothForms) {
  // Parses the text and hands on either the configuration or the reason it was refused, which lets
  // the cases below be plain JSON.
  const auto read = [](std::string_view text) {
    auto payload = util::parse_payload(text);
    EXPECT_TRUE(payload) << text;
    return read_scan_tree_config(*payload);
  };
  // Leaves out the optional members and adds "assetExtensions", which the reader does not know and
  // has to pass over.
  auto object =
      read(R"({"ignoredDirs":[".git"],"ignoredDirPaths":[],"trackedExtensions":[".md"],)"
           R"("excludedSuffixes":[],"dottedExcludedExtensions":[],"excludedPaths":["x"],)"
           R"("dirBudget":7,"scanId":"s","emitProgress":true,"assetExtensions":[".png"]})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->excluded_paths, Paths{"x"});
  EXPECT_FALSE(object->max_depth);
  EXPECT_EQ(object->dir_budget, 7u);
  EXPECT_FALSE(object->root_descend_only);
  EXPECT_TRUE(object->emit_progress);
  EXPECT_FALSE(object->fingerprint);
  EXPECT_FALSE(object->check_gitignore);

  // In an array the position decides: six lists, then depth, budget, descend-only list, id and
  // three flags, 13 in all. The shorter array below ends after 11, and the two flags it lacks are
  // read as false.
  auto array = read(R"([[],[],[".md"],[],[],[],3,9,[".agents"],"id",false,true,true])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->max_depth, 3u);
  EXPECT_EQ(array->root_descend_only, Paths{".agents"});
  EXPECT_TRUE(array->fingerprint);
  EXPECT_TRUE(array->check_gitignore);
  auto short_array = read(R"([[],[],[],[],[],[],null,9,null,"id",false])");
  ASSERT_TRUE(short_array) << short_array.error();
  EXPECT_FALSE(short_array->fingerprint);

  // The six required lists, so that each refusal below differs only in the member it is about.
  const std::string lists =
      R"("ignoredDirs":[],"ignoredDirPaths":[],"trackedExtensions":[],"excludedSuffixes":[],)"
      R"("dottedExcludedExtensions":[],"excludedPaths":[],)";
  // A flag may be left out but not be null, whereas a null depth is accepted above. For arrays the
  // bounds are 11 and 13: 10 elements are too few although the message speaks of 13, and 14 are
  // too many.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"{" + lists + R"("scanId":"s","emitProgress":true})", "missing field `dirBudget`"},
      {"{" + lists + R"("dirBudget":1,"dirBudget":2,"scanId":"s","emitProgress":true})",
       "duplicate field `dirBudget`"},
      {"{" + lists + R"("dirBudget":-1,"scanId":"s","emitProgress":true})",
       "invalid value: integer `-1`, expected u32"},
      {"{" + lists + R"("maxDepth":1.5,"dirBudget":1,"scanId":"s","emitProgress":true})",
       "invalid type: floating point `1.5`, expected u32"},
      {"{" + lists + R"("dirBudget":1,"scanId":"s","emitProgress":true,"fingerprint":null})",
       "invalid type: null, expected a boolean"},
      {R"([[],[],[],[],[],[],null,9,null,"id"])",
       "invalid length 10, expected struct ScanTreeConfig with 13 elements"},
      {R"([[],[],[],[],[],[]])",
       "invalid length 6, expected struct ScanTreeConfig with 13 elements"},
      {R"([[],[],[],[],[],[],null,9,null,"id",false,false,false,1])",
       "invalid length 14, expected fewer elements in array"},
      {R"("config")", "invalid type: string \"config\", expected struct ScanTreeConfig"},
      {R"(7)", "invalid type: integer `7`, expected struct ScanTreeConfig"},
  };
  for (const auto& [text, reason] : refusals) {
    auto refused = read(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), reason) << text;
  }
}

// The id and the progress flag are set here but written as "" and false, so two scans that differ
// only in these have the same text. Unset limits are written as null instead of being left out;
// quotes are escaped, and "é" stays as it is.
TEST(ScanTest, WritesTheConfigurationTextWithoutScanIdOrProgress) {
  ScanTreeConfig config;
  config.ignored_dirs = {".git", "quote\"d"};
  config.tracked_extensions = {".md", "é"};
  config.dir_budget = 50000;
  config.scan_id = "volatile";
  config.emit_progress = true;
  config.fingerprint = true;
  EXPECT_EQ(
      scan_config_text(config).value(),
      R"({"ignoredDirs":[".git","quote\"d"],"ignoredDirPaths":[],"trackedExtensions":[".md","é"],)"
      R"("excludedSuffixes":[],"dottedExcludedExtensions":[],"excludedPaths":[],)"
      R"("maxDepth":null,"dirBudget":50000,"rootDescendOnly":null,"scanId":"",)"
      R"("emitProgress":false,"fingerprint":true,"checkGitignore":false})");
  config.max_depth = 2;
  config.root_descend_only = Paths{".agents"};
  // Checks only the part that changed; the full text is compared above.
  EXPECT_NE(scan_config_text(config).value().find(
                R"("maxDepth":2,"dirBudget":50000,"rootDescendOnly":[".agents"])"),
            std::string::npos);
}

// Runs the commands the way the page calls them, through the dispatcher with JSON arguments. They
// are registered in the constructor, so they are in the table before a test body invokes one.
class ScanCommandsTest : public ::testing::Test {
 protected:
  ScanCommandsTest() { register_scan_commands(app.table); }

  // Empty lists are spelled as json::array(), because a bare {} would become null.
  // "assetExtensions" is a member the scan does not read and has to tolerate.
  nlohmann::json config_json(bool progress = false) const {
    return {{"ignoredDirs", {".git"}},
            {"ignoredDirPaths", nlohmann::json::array()},
            {"trackedExtensions", {".md"}},
            {"excludedSuffixes", nlohmann::json::array()},
            {"dottedExcludedExtensions", nlohmann::json::array()},
            {"excludedPaths", nlohmann::json::array()},
            {"dirBudget", 50000},
            {"scanId", "page-scan"},
            {"emitProgress", progress},
            {"fingerprint", true},
            {"checkGitignore", true},
            {"assetExtensions", {".png"}}};
  }

  TestApp app;
  TempDir dir;
};

TEST_F(ScanCommandsTest, ScansThroughTheDispatcher) {
  write_file(dir / "a.md");
  write_file(dir / "sub/b.md");
  const auto tree =
      app.invoke("fs_scan_tree", {{"root", dir.path().string()}, {"config", config_json()}});
  ASSERT_EQ(tree.kind, command::InvokeResponse::Kind::json) << tree.value.dump();
  EXPECT_EQ(tree.value["files"].size(), 2u);
  EXPECT_EQ(tree.value["gitignoreContent"], "");
  // The root and "sub".
  EXPECT_EQ(tree.value["dirsVisited"], 2);
  const std::string fingerprint = tree.value["fingerprint"];

  // Asks for progress this time and must still arrive at the same fingerprint. Comparing the whole
  // text shows that the answer has no other member.
  const auto only = app.invoke("fs_scan_fingerprint",
                               {{"root", dir.path().string()}, {"config", config_json(true)}});
  ASSERT_EQ(only.kind, command::InvokeResponse::Kind::json);
  EXPECT_EQ(only.value.dump(), R"({"fingerprint":")" + fingerprint + R"("})");

  // The fingerprint command computes it even when the configuration does not ask for it.
  nlohmann::json unasked = config_json();
  unasked["fingerprint"] = false;
  EXPECT_EQ(app.invoke("fs_scan_fingerprint", {{"root", dir.path().string()}, {"config", unasked}})
                .value["fingerprint"],
            fingerprint);

  // With a budget of 1, "sub" no longer fits and the scan is truncated. The command still succeeds
  // and answers null, so a caller must not take a null fingerprint for an error.
  nlohmann::json tight = config_json();
  tight["dirBudget"] = 1;
  EXPECT_EQ(app.invoke("fs_scan_fingerprint", {{"root", dir.path().string()}, {"config", tight}})
                .value.dump(),
            R"({"fingerprint":null})");
  EXPECT_TRUE(app.shell->events().empty());
}

// The same failure is answered in two shapes: the tree command rejects with an object holding a
// code and a message, the fingerprint command with the bare message.
TEST_F(ScanCommandsTest, RejectsWithTheRightKindOfError) {
  const std::string missing = (dir / "missing").string();
  const auto tree = app.invoke("fs_scan_tree", {{"root", missing}, {"config", config_json()}});
  ASSERT_EQ(tree.kind, command::InvokeResponse::Kind::rejection);
  EXPECT_EQ(
      tree.value.dump(),
      R"j({"error_type":"root_not_found","message":"No such file or directory (os error 2)"})j");
  const auto only =
      app.invoke("fs_scan_fingerprint", {{"root", missing}, {"config", config_json()}});
  ASSERT_EQ(only.kind, command::InvokeResponse::Kind::rejection);
  EXPECT_EQ(only.value, "No such file or directory (os error 2)");

  // The root is missing as well, yet the answer is about the configuration: arguments are read
  // completely before anything is scanned.
  nlohmann::json broken = config_json();
  broken.erase("scanId");
  const auto refused = app.invoke("fs_scan_tree", {{"root", missing}, {"config", broken}});
  ASSERT_EQ(refused.kind, command::InvokeResponse::Kind::rejection);
  EXPECT_EQ(refused.value,
            "invalid args `config` for command `fs_scan_tree`: missing field `scanId`");
  const auto no_root = app.invoke("fs_scan_fingerprint", {{"config", config_json()}});
  EXPECT_EQ(no_root.value,
            "invalid args `root` for command `fs_scan_fingerprint`: command fs_scan_fingerprint "
            "missing required key root");
}

// 1200 folders and the root make 1201 visits, enough for at least one report by count. The folders
// hold no files, so `filesFound` has to stay 0 throughout.
TEST_F(ScanCommandsTest, EmitsProgressEventsToThePage) {
  for (int i = 0; i < 1200; ++i) stdfs::create_directories(dir / ("d" + std::to_string(i)));
  const auto tree =
      app.invoke("fs_scan_tree", {{"root", dir.path().string()}, {"config", config_json(true)}});
  ASSERT_EQ(tree.kind, command::InvokeResponse::Kind::json);
  const auto events = app.shell->events();
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "fs:scan-progress");
    EXPECT_EQ(event.payload.begin().key(), "scanId");
    EXPECT_EQ(event.payload["scanId"], "page-scan");
    EXPECT_EQ(event.payload["filesFound"], 0);
    EXPECT_LE(event.payload["dirsVisited"].get<int>(), 1201);
  }
}

}  // namespace
}  // namespace tevra::fs
