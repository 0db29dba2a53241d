// Exported documents: only PDF and Word, an existing document replaced whole, the careful
// save's rules (read-only documents refused, links written through, a staging file of each
// write's own), and no staging file left behind on success or failure.
#include "fs/export_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

// Exports bytes to real files in a fresh temporary folder for each test, then checks the answer,
// the target's content and mode, and the full list of names in the folder. That list is how a
// forgotten staging file shows up, since it would be an extra name. The cases run from refused
// targets through plain replacement and links to two overlapping writers and a write that the
// system cuts short.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override { base = stdfs::canonical(dir.path()); }

  std::string p(const std::string& rel) const { return (base / rel).string(); }
  // Nothing but the named files in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator(base)) {
      out.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Exports, StagingNamesAreEachWritesOwn) {
  const std::string name = export_staging_name("report.pdf");
  // The expected shape is the target name, this process id, 16 lowercase hex digits and the
  // suffix, for example report.pdf.4242.00c0ffee00c0ffee.tvexport.
  EXPECT_TRUE(std::regex_match(name, std::regex("report\\.pdf\\." + std::to_string(::getpid()) +
                                                "\\.[0-9a-f]{16}\\.tvexport")))
      << name;
  // The target name and process id are the same in both calls, so only the hex part can keep two
  // writes of one process apart.
  EXPECT_NE(export_staging_name("report.pdf"), name);
}

TEST_F(Exports, Refusals) {
  write_file(base / "locked.pdf", "kept");
  ::chmod(p("locked.pdf").c_str(), 0444);
  // The child folder is there to be checked afterwards: it shows that the refused export neither
  // removed nor emptied folder.pdf.
  stdfs::create_directories(base / "folder.pdf" / "inside");
  // An ordinary open of a FIFO for writing waits for a reader, and this test has none. The refusal
  // therefore has to come from the kind of file, not from trying to write.
  ASSERT_EQ(::mkfifo(p("pipe.pdf").c_str(), 0600), 0);
  ASSERT_TRUE(testing::make_socket_file(p("socket.docx")));
  const struct {
    std::string path, message;
  } cases[] = {
      {p("x/../report.pdf"), std::string(kParentComponentRejected)},
      {p("report.html"), std::string(kOnlyExportsWritten)},
      {p(".pdf"), std::string(kOnlyExportsWritten)},
      {p("missing/report.pdf"), "No such file or directory (os error 2)"},
      // Never replaced by a rename: a document no one may write, a folder, a special file.
      {p("locked.pdf"), "Permission denied (os error 13)"},
      {p("folder.pdf"), "Is a directory (os error 21)"},
      {p("pipe.pdf"), std::string(kNotRegularFile)},
      {p("socket.docx"), std::string(kNotRegularFile)},
  };
  for (const auto& c : cases) {
    const auto written = write_export_file(c.path, bytes_of("%PDF"));
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.message) << c.path;
  }
  EXPECT_EQ(read_file(base / "locked.pdf"), "kept");
  // Comparing the mode as well as the text shows that the document was not made writable on the
  // way to the refusal. The mask keeps just the permission bits, so 0444 is what must remain.
  EXPECT_EQ((stdfs::status(base / "locked.pdf").permissions() & stdfs::perms::all),
            stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
  EXPECT_TRUE(stdfs::exists(base / "folder.pdf" / "inside"));
  EXPECT_TRUE(stdfs::is_fifo(base / "pipe.pdf"));
  // The four fixtures must be the only names, so no refused row may leave a staging file, a
  // report.html or a folder called missing.
  EXPECT_EQ(names(),
            (std::vector<std::string>{"folder.pdf", "locked.pdf", "pipe.pdf", "socket.docx"}));
}

TEST_F(Exports, WritesAndReplacesWhole) {
  // The upper-case extension is accepted too, and the name keeps its spelling on disk.
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF-1.7 first")));
  EXPECT_EQ(read_file(base / "report.PDF"), "%PDF-1.7 first");
  // The second text is shorter on purpose, 10 bytes after 14. Writing over the old bytes without
  // cutting the file would leave "irst" at the end.
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF short")));
  EXPECT_EQ(read_file(base / "report.PDF"), "%PDF short");
  EXPECT_EQ(names(), std::vector<std::string>{"report.PDF"});

  // A private document stays private when it is replaced.
  stdfs::permissions(base / "report.PDF", stdfs::perms::owner_read | stdfs::perms::owner_write);
  // A file newly created for the replacement would get its own default mode, so 0600 survives only
  // if the export carries the old mode over.
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF third")));
  EXPECT_EQ(stdfs::status(base / "report.PDF").permissions(),
            stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(Exports, LinksAreWrittenThroughToTheirFinalTarget) {
  stdfs::create_directory(base / "docs");
  write_file(base / "docs" / "real.pdf", "old");
  // A relative target counts from the folder that holds the link. The export starts at link.pdf,
  // passes hop.pdf and ends at docs/real.pdf, so following a single link would not be enough.
  stdfs::create_symlink("docs/real.pdf", base / "hop.pdf");  // relative
  stdfs::create_symlink(base / "hop.pdf", base / "link.pdf");
  ASSERT_TRUE(write_export_file(p("link.pdf"), bytes_of("%PDF new")));
  EXPECT_EQ(read_file(base / "docs" / "real.pdf"), "%PDF new");
  // A rename onto the path as given would put a regular file in the link's place. Both links must
  // still be links after the write.
  EXPECT_TRUE(stdfs::is_symlink(base / "link.pdf"));
  EXPECT_TRUE(stdfs::is_symlink(base / "hop.pdf"));

  // A dangling link gets its target; a link to a document no one may write changes nothing.
  stdfs::create_symlink("docs/later.pdf", base / "dangling.pdf");
  ASSERT_TRUE(write_export_file(p("dangling.pdf"), bytes_of("%PDF later")));
  EXPECT_EQ(read_file(base / "docs" / "later.pdf"), "%PDF later");
  EXPECT_TRUE(stdfs::is_symlink(base / "dangling.pdf"));
  ::chmod(p("docs/real.pdf").c_str(), 0444);
  EXPECT_EQ(write_export_file(p("link.pdf"), bytes_of("x")).error(),
            "Permission denied (os error 13)");
  EXPECT_EQ(read_file(base / "docs" / "real.pdf"), "%PDF new");

  // The resolved target lies in docs, so a staging file made beside it would be missed by a look
  // at the base folder alone.
  std::vector<std::string> in_docs;
  for (const auto& entry : stdfs::directory_iterator(base / "docs")) {
    in_docs.push_back(entry.path().filename().string());
  }
  std::sort(in_docs.begin(), in_docs.end());
  EXPECT_EQ(in_docs, (std::vector<std::string>{"later.pdf", "real.pdf"}));
}

TEST_F(Exports, TwoSpellingsOfOneFileExportAtOnce) {
  // Two spellings through a linked folder take two path locks, so the writes overlap.
  stdfs::create_directory(base / "real");
  stdfs::create_directory_symlink(base / "real", base / "alias");
  // Different letters and different lengths make every mixture visible: a file with bytes of both
  // writers, or one cut to the wrong size, equals neither text.
  const std::string first(256 * 1024, 'a'), second(128 * 1024, 'b');
  for (int round = 0; round < 40; ++round) {
    Status<> a = ok_status(), b = ok_status();
    std::thread one([&] { a = write_export_file(p("real/report.pdf"), bytes_of(first)); });
    std::thread two([&] { b = write_export_file(p("alias/report.pdf"), bytes_of(second)); });
    // Each thread sets its own status, and both are joined before either status or the file is
    // read. Either writer may finish last, so both texts are accepted below.
    one.join();
    two.join();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    const std::string text = read_file(base / "real" / "report.pdf");
    ASSERT_TRUE(text == first || text == second) << "round " << round << ": " << text.size();
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(base / "real")) {
      left.push_back(entry.path().filename().string());
    }
    // Checked in each round, so a leftover is reported with the round that produced it.
    ASSERT_EQ(left, std::vector<std::string>{"report.pdf"}) << "round " << round;
  }
}

TEST_F(Exports, AFailedWriteLeavesTheTargetAndNoStagingFile) {
  write_file(base / "notes.docx", "old document");
  // The system refuses to grow a file past the limit: the write fails half-way.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error that
  // the export can report.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. A process without privileges can raise that again up to the
  // hard limit, but could not restore a lowered hard limit.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written = write_export_file(p("notes.docx"), bytes_of(std::string(5000, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // The limit and the signal handler belong to the whole process, so they are restored before this
  // check, which may leave the test early.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(base / "notes.docx"), "old document");
  EXPECT_EQ(names(), std::vector<std::string>{"notes.docx"});
}

}  // namespace
}  // namespace tevra::fs
