// The careful save and the creation of notes: every situation of the save (missing target,
// links, hard links, read-only notes, leftovers, refused steps), what it logs, and what a
// failure leaves behind.
#include "fs/text_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "fs/path_guard.h"
#include "fs/staging.h"
#include "fs/text_read.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"
#include "util/log.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

// Uses lstat, so a symbolic link is described itself and not what it points to; tests that want
// the target's inode or mode must pass the target's own path. A failed call is recorded but does
// not stop the test, and the caller goes on with a zeroed struct.
struct stat stat_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The integer division drops the part below a millisecond before the sum becomes a double: 5 s and
// 123456789 ns give 5123.0. The tests compare this with the time a save returns by plain equality,
// so both sides must cut off in the same way and not round.
double mtime_ms_of(const stdfs::path& path) {
  const struct stat st = stat_of(path);
  return st.st_mtim.tv_sec * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

// Looks at one folder without descending, so a test whose note lies in a subfolder has to pass
// that subfolder.
std::vector<std::string> staging_files_in(const stdfs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    if (is_staging_file_name(entry.path().filename().string())) {
      found.push_back(entry.path().filename());
    }
  }
  return found;
}

// Each test gets an empty folder, a log captured in memory and a save state set back to its start.
// The tests tell the two ways of saving apart by the inode: a new one means the note was replaced,
// the same one means it was written in place.
class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    log_text = std::make_shared<std::ostringstream>();
    // The sink keeps a reference to the stream, so the stream must live until TearDown uninstalls
    // the log. At level warn, an empty log_text means that no fallback was reported.
    log::install_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_text)},
                       log::Level::warn);
    // A fallback reason is logged once per run, so without this reset a reason already logged by
    // an earlier test would make the counts here come out as 0.
    reset_save_state_for_tests();
  }
  void TearDown() override {
    // The fault outlives the test unless it is cleared, and its lambda holds a pointer to this
    // fixture, which is about to be destroyed.
    set_save_fault_for_tests(nullptr);
    log::uninstall();
  }

  // Searches for the reason together with its fixed lead-in, so the same words elsewhere in the
  // log do not count. The reason is matched as a prefix: a longer reason that starts with the same
  // words would be counted too.
  int log_lines(std::string_view reason) const {
    const std::string text = log_text->str();
    const std::string needle =
        "local text save uses in-place compatibility branch: " + std::string(reason);
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      ++count;
    }
    return count;
  }

  // Makes `step` fail with `error` from now on, counting the attempts.
  void fail_step(SaveStep step, int error) {
    // Returning 0 lets a step run for real, so only the chosen one is refused. A second call
    // replaces the earlier fault, which means that one step at most fails at a time.
    set_save_fault_for_tests([this, step, error](SaveStep s) {
      if (s != step) return 0;
      ++attempts[s];
      return error;
    });
  }

  TempDir dir;
  stdfs::path base;
  std::shared_ptr<std::ostringstream> log_text;
  // Holds an entry only for a step that was made to fail and was reached; reading any other step
  // through the brackets gives 0.
  std::map<SaveStep, int> attempts;
};

TEST_F(Saving, ExistingNoteIsReplacedWholeKeepingModeAndOwner) {
  const auto note = base / "note.md";
  // The old text is longer on purpose: an overwrite that forgot to shorten the file would leave
  // its tail behind "new" and fail the comparison below.
  write_file(note, "old text that is longer than the new one");
  ASSERT_EQ(::chmod(note.c_str(), 0640), 0);
  const ino_t old_inode = stat_of(note).st_ino;

  auto saved = write_text_file(note.string(), "new");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(note), "new");
  EXPECT_EQ(*saved, mtime_ms_of(note));
  const struct stat after = stat_of(note);
  EXPECT_NE(after.st_ino, old_inode);  // replaced by the staging file, not rewritten
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, ::geteuid());
  EXPECT_TRUE(staging_files_in(base).empty());
  EXPECT_EQ(log_text->str(), "");
}

TEST_F(Saving, MissingNoteIsCreatedAndLoggedOncePerRun) {
  const auto first = base / "first.md", second = base / "second.md";
  ASSERT_TRUE(write_text_file(first.string(), "one"));
  ASSERT_TRUE(write_text_file(second.string(), "two"));
  EXPECT_EQ(read_file(first), "one");
  EXPECT_EQ(read_file(second), "two");
  // Two notes were created but one line is expected, because the reason is logged at its first use
  // only.
  EXPECT_EQ(log_lines("missing target"), 1);
  // The next save of the now existing note takes the careful road.
  const ino_t inode = stat_of(first).st_ino;
  ASSERT_TRUE(write_text_file(first.string(), "one again"));
  EXPECT_NE(stat_of(first).st_ino, inode);
  // A missing folder on the way is an error, and nothing is logged for it twice.
  EXPECT_EQ(write_text_file((base / "no" / "x.md").string(), "x").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(log_lines("missing target"), 1);
}

// Follows a link to an existing note first, which is saved by replacement without a log line, and
// then a dangling one, which takes the logged compatibility branch.
TEST_F(Saving, ThroughASymbolicLinkTheTargetIsSavedCarefully) {
  stdfs::create_directory(base / "real");
  const auto target = base / "real" / "note.md", link = base / "link.md";
  write_file(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  stdfs::create_symlink(target, link);
  const ino_t inode = stat_of(target).st_ino;

  ASSERT_TRUE(write_text_file(link.string(), "new"));
  // Renaming a staging file onto the link's own name would have turned the link into a regular
  // file and left the target with its old text.
  EXPECT_TRUE(stdfs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_NE(stat_of(target).st_ino, inode);
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);
  EXPECT_TRUE(staging_files_in(base / "real").empty());
  EXPECT_EQ(log_lines("symbolic link"), 0);

  // A dangling link: its target is created where it points.
  const auto dangling = base / "dangling.md";
  stdfs::create_symlink(base / "real" / "new.md", dangling);
  ASSERT_TRUE(write_text_file(dangling.string(), "created"));
  EXPECT_TRUE(stdfs::is_symlink(dangling));
  EXPECT_EQ(read_file(base / "real" / "new.md"), "created");
  EXPECT_EQ(log_lines("symbolic link"), 1);
}

// Replacing the note would give this one name a new inode and leave the other name with the old
// text. Only writing into the shared inode keeps both names on one note, so the link count must
// stay at 2.
TEST_F(Saving, HardLinkedNoteIsWrittenInPlaceForEveryName) {
  const auto note = base / "note.md", other = base / "other-name.md";
  write_file(note, "a long old text");
  stdfs::create_hard_link(note, other);
  ASSERT_TRUE(write_text_file(note.string(), "short"));
  EXPECT_EQ(read_file(other), "short");
  EXPECT_EQ(stat_of(note).st_ino, stat_of(other).st_ino);
  EXPECT_EQ(stat_of(note).st_nlink, 2u);
  EXPECT_EQ(log_lines("multiple hard links"), 1);

  // A failing in-place write leaves the old text, never an empty note.
  fail_step(SaveStep::in_place_write, ENOSPC);
  EXPECT_EQ(write_text_file(note.string(), "something else").error(),
            "No space left on device (os error 28)");
  // Read through the other name: the text of the first save is still there, so the failed write
  // neither emptied nor half filled the shared inode.
  EXPECT_EQ(read_file(other), "short");
}

TEST_F(Saving, RefusedTargetsStayUntouched) {
  const auto read_only = base / "read-only.md";
  write_file(read_only, "keep me");
  // A rename asks for write permission on the folder and not on the file, so replacing could
  // succeed here. The save has to refuse a read-only note by itself.
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const auto fifo = base / "pipe.md";
  // Opening a pipe for writing normally waits for a reader, and this one has none, so a save that
  // simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  stdfs::create_directory(base / "folder.md");
  using namespace std::string_literals;
  // The folder "x" does not exist, yet the expected error is the one for "..", so the path's text
  // is judged before the disk is asked. The s suffix keeps the NUL inside the name: "a\0.md"s has
  // five characters, while a plain literal would end after "a".
  const struct {
    std::string path, error;
  } cases[] = {
      {read_only.string(), "Permission denied (os error 13)"},
      {fifo.string(), std::string(kNotRegularFile)},  // refused without blocking
      {(base / "folder.md").string(), "Is a directory (os error 21)"},
      {(base / "x" / ".." / "a.md").string(), std::string(kParentComponentRejected)},
      {(base / "a\0.md"s).string(), std::string(kNulRejected)},
  };
  for (const auto& c : cases) EXPECT_EQ(write_text_file(c.path, "new").error(), c.error) << c.path;
  EXPECT_EQ(read_file(read_only), "keep me");
  EXPECT_EQ(stat_of(read_only).st_mode & 07777, 0444u);
  EXPECT_TRUE(staging_files_in(base).empty());
  // A path cut off at its NUL would have created a file named "a".
  EXPECT_FALSE(stdfs::exists(base / "a"));
}

TEST_F(Saving, LeftoversOfInterruptedSavesAreRemoved) {
  const auto note = base / "note.md";
  write_file(note, "old");
  write_file(base / fixed_staging_name("note.md"), "half");
  write_file(base / unique_staging_name("note.md"), "half");
  // A unique staging name of another note may belong to a save that is still running, so saving
  // note.md must leave it alone.
  write_file(base / unique_staging_name("other.md"), "someone else's");
  ASSERT_TRUE(write_text_file(note.string(), "new"));
  EXPECT_EQ(read_file(note), "new");
  EXPECT_EQ(staging_files_in(base).size(), 1u);  // only the other note's
}

// A refusal that only concerns the careful way must not cost the user the save: the text is then
// written into the existing note, the call succeeds and the reason is logged.
TEST_F(Saving, RefusedCarefulStepsFallBackInPlace) {
  const struct {
    SaveStep step;
    int error;
    std::string_view reason;
    int attempts;  // transient refusals are tried four times
  } cases[] = {
      {SaveStep::orphan_removal, EACCES, "staging orphan removal refused", 1},
      {SaveStep::staging_creation, EACCES, "staging creation refused", 1},
      {SaveStep::metadata, EPERM, "metadata preservation refused", 1},
      {SaveStep::replacement, EBUSY, "replacement refused after bounded retry where applicable", 4},
  };
  for (const auto& c : cases) {
    attempts.clear();
    const auto note = base / "note.md";
    write_file(note, "an old text");
    const ino_t inode = stat_of(note).st_ino;
    fail_step(c.step, c.error);
    auto saved = write_text_file(note.string(), "new");
    ASSERT_TRUE(saved) << c.reason << ": " << saved.error();
    EXPECT_EQ(read_file(note), "new") << c.reason;
    EXPECT_EQ(stat_of(note).st_ino, inode) << c.reason;  // written in place
    EXPECT_EQ(*saved, mtime_ms_of(note));
    EXPECT_EQ(attempts[c.step], c.attempts) << c.reason;
    // The log is not emptied between rounds; the count is still 1 because each row has a reason of
    // its own.
    EXPECT_EQ(log_lines(c.reason), 1) << c.reason;
    // Matters most for the refused replacement, where the staging file was already written and has
    // to be cleaned up before the fallback ends.
    EXPECT_TRUE(staging_files_in(base).empty()) << c.reason;
  }
}

// The error code decides, not the step alone. A replacement refused with EBUSY falls back in place
// in the test above, but with EIO it is reported; creating the staging file falls back on EACCES
// and reports EMFILE.
TEST_F(Saving, FailuresOnTheCarefulRoadLeaveTheNoteAsItWas) {
  const struct {
    SaveStep step;
    int error;
    std::string message;
  } cases[] = {
      {SaveStep::staging_write, ENOSPC, "No space left on device (os error 28)"},
      {SaveStep::staging_flush, EIO, "Input/output error (os error 5)"},
      {SaveStep::replacement, EIO, "Input/output error (os error 5)"},
      {SaveStep::staging_creation, EMFILE, "Too many open files (os error 24)"},
  };
  for (const auto& c : cases) {
    const auto note = base / "note.md";
    write_file(note, "precious");
    fail_step(c.step, c.error);
    EXPECT_EQ(write_text_file(note.string(), "new").error(), c.message);
    EXPECT_EQ(read_file(note), "precious");
    EXPECT_TRUE(staging_files_in(base).empty());
  }
  // None of these failures may switch to writing in place, which would put the only good copy at
  // risk; a switch would have left a log line.
  EXPECT_EQ(log_text->str(), "");
}

TEST_F(Saving, AccessControlListAndOwnerCarryOver) {
  const auto note = base / "note.md";
  write_file(note, "old");
  // A minimal access ACL: user::rw-, user:1234:r--, group::r--, mask::r--, other::---.
  const std::uint32_t header = 2;
  // Mirrors one entry of the attribute's binary form: 2 + 2 + 4 bytes without padding. With the
  // 4-byte header, the five entries make 4 + 5 * 8 = 44 bytes.
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  // ~0u fills the id of the entries that name no particular user; only the second one carries a
  // real id.
  const Entry entries[] = {
      {0x01, 6, ~0u}, {0x02, 4, 1234}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string acl(reinterpret_cast<const char*>(&header), sizeof header);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  if (::setxattr(note.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACL support here";
  }
  const bool root = ::geteuid() == 0;
  // Giving a file to another user takes root, so an ordinary run checks the access list alone and
  // leaves the owner part out.
  if (root) {
    ASSERT_EQ(::chown(note.c_str(), 1234, 1234), 0);
  }
  const ino_t inode = stat_of(note).st_ino;
  ASSERT_TRUE(write_text_file(note.string(), "new"));
  // The new inode shows that the list was carried over to a new file and did not just stay on the
  // old one.
  EXPECT_NE(stat_of(note).st_ino, inode);
  // The buffer has exactly the expected size, so a longer list makes getxattr fail with -1 and is
  // caught by the length check.
  std::string copied(acl.size(), '\0');
  EXPECT_EQ(::getxattr(note.c_str(), "system.posix_acl_access", copied.data(), copied.size()),
            static_cast<ssize_t>(acl.size()));
  EXPECT_EQ(copied, acl);
  if (root) {
    EXPECT_EQ(stat_of(note).st_uid, 1234u);
    EXPECT_EQ(stat_of(note).st_gid, 1234u);
  }
}

TEST_F(Saving, ConcurrentSavesUnderTwoSpellingsAndReadsSeeWholeTexts) {
  // Two spellings of one note (through a linked folder) take different path locks; their
  // saves must still never share a staging file, and a reader only ever sees a whole text.
  stdfs::create_directory(base / "notes");
  stdfs::create_directory_symlink(base / "notes", base / "alias");
  const std::string spellings[] = {(base / "notes" / "n.md").string(),
                                   (base / "alias" / "n.md").string()};
  std::vector<std::string> texts;
  // Each text is a run of its own letter with its own length, from 20000 to 26979 bytes, so a
  // mixed or shortened text equals none of the eight.
  for (int i = 0; i < 8; ++i)
    texts.push_back(std::string(20000 + i * 997, static_cast<char>('a' + i)));
  write_file(spellings[0], texts[0]);
  std::atomic<int> failures{0}, torn{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Each thread switches spelling with every save, and threads with neighbouring numbers
        // start on opposite ones, so both locks are in use throughout.
        if (!write_text_file(spellings[(t + i) % 2], texts[t])) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      auto read = read_text_file(spellings[0], false);
      // A failed read is simply repeated and not counted; the test judges only the texts that were
      // read.
      if (!read) continue;
      if (std::find(texts.begin(), texts.end(), read->content) == texts.end()) ++torn;
    }
  });
  for (auto& thread : threads) thread.join();
  // Set only after all writers have finished, so the reader watches the whole run; without it the
  // reader's loop would not end and the join would hang.
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(spellings[0])), texts.end());
  EXPECT_TRUE(staging_files_in(base / "notes").empty());
}

TEST_F(Saving, ConcurrentInPlaceSavesUnderTwoNamesNeverMix) {
  // The two names of a hard-linked note take different path locks and are both written in
  // place; a short text must never be left with the tail of a longer one behind it.
  const auto one = base / "one.md", two = base / "two.md";
  // If the short text were written over the long one without a cut, 64536 letters L would remain
  // behind it.
  const std::string long_text(64 * 1024, 'L'), short_text(1000, 's');
  write_file(one, "x");
  stdfs::create_hard_link(one, two);
  int mixed = 0;
  for (int round = 0; round < 200; ++round) {
    // Leaves one byte, which equals neither text, so a result of the previous round cannot pass
    // for this one. Truncating keeps the inode and with it both names.
    ASSERT_EQ(::truncate(one.c_str(), 1), 0);
    std::atomic<int> ready{0};
    const auto save = [&](const stdfs::path& name, const std::string& text) {
      ++ready;
      // Each thread waits here until the other has arrived, so that the two saves start together
      // and have a real chance to overlap.
      while (ready < 2) {
      }
      EXPECT_TRUE(write_text_file(name.string(), text));
    };
    std::thread a(save, one, long_text), b(save, two, short_text);
    a.join();
    b.join();
    const std::string now = read_file(one);
    if (now != long_text && now != short_text) ++mixed;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(stat_of(one).st_nlink, 2u);

  // A lock that another program keeps on the note delays the save, but never holds it forever.
  const int foreign = ::open(one.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  // An flock belongs to the open file description, so this separate open conflicts with the save's
  // own lock even within one process, just as another program's would.
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  EXPECT_TRUE(write_text_file(two.string(), "despite the lock"));
  ::close(foreign);
  EXPECT_EQ(read_file(one), "despite the lock");
}

TEST_F(Saving, CreatingNotes) {
  const auto root = base / "notes";
  stdfs::create_directories(root / "sub");
  write_file(root / "taken.md", "mine");
  const struct {
    std::string path;
    // Without a root there is no folder to stay in, so anywhere.md is created outside notes, while
    // outside.md in the same place is refused because a root is given.
    std::optional<std::string> root;
    std::string error;  // empty: created
  } cases[] = {
      {(root / "new.md").string(), std::nullopt, ""},
      {(root / "sub" / "new.md").string(), root.string(), ""},
      {(base / "anywhere.md").string(), std::nullopt, ""},
      {(root / "taken.md").string(), root.string(), "file already exists"},
      {(base / "outside.md").string(), root.string(), "path escapes the tracked folder"},
      {"/", root.string(), "path escapes the tracked folder"},
      {(root / "x.md").string(), (base / "gone").string(),
       "tracked root could not be resolved: No such file or directory (os error 2)"},
      {(root / "sub" / ".." / "x.md").string(), std::nullopt,
       std::string(kParentComponentRejected)},
      {(root / "missing" / "x.md").string(), root.string(),
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto created = create_text_file(c.path, "hello", c.root);
    if (c.error.empty()) {
      ASSERT_TRUE(created) << c.path << ": " << created.error();
      EXPECT_EQ(read_file(c.path), "hello");
      EXPECT_EQ(*created, mtime_ms_of(c.path));
    } else {
      EXPECT_EQ(created.error(), c.error) << c.path;
    }
  }
  // The error alone would not show that the existing note was spared, so its text is compared as
  // well.
  EXPECT_EQ(read_file(root / "taken.md"), "mine");
  EXPECT_FALSE(stdfs::exists(base / "outside.md"));
}

}  // namespace
}  // namespace tevra::fs
