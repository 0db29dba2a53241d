// Exported documents: only PDF and Word, an existing document replaced whole, and no staging
// file left behind on success or failure.
#include "fs/export_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fs/path_guard.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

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
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Exports, StagingName) {
  EXPECT_EQ(export_staging_path("/d/report.pdf"),
            "/d/report.pdf." + std::to_string(::getpid()) + ".tvexport");
  EXPECT_EQ(export_staging_path("/"), std::nullopt);
}

TEST_F(Exports, Refusals) {
  const struct {
    std::string path, message;
  } cases[] = {
      {p("x/../report.pdf"), std::string(kParentComponentRejected)},
      {p("report.html"), std::string(kOnlyExportsWritten)},
      {p(".pdf"), std::string(kOnlyExportsWritten)},
      {p("missing/report.pdf"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto written = write_export_file(c.path, bytes_of("%PDF"));
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.message) << c.path;
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(Exports, WritesAndReplacesWhole) {
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF-1.7 first")));
  EXPECT_EQ(read_file(base / "report.PDF"), "%PDF-1.7 first");
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF short")));
  EXPECT_EQ(read_file(base / "report.PDF"), "%PDF short");
  EXPECT_EQ(names(), std::vector<std::string>{"report.PDF"});

  // A private document stays private when it is replaced.
  stdfs::permissions(base / "report.PDF", stdfs::perms::owner_read | stdfs::perms::owner_write);
  ASSERT_TRUE(write_export_file(p("report.PDF"), bytes_of("%PDF third")));
  EXPECT_EQ(stdfs::status(base / "report.PDF").permissions(),
            stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(Exports, FailuresLeaveTheTargetAndNoStagingFile) {
  // A staging file an earlier run left behind blocks this write once and is cleared by it.
  write_file(base / "notes.docx", "old document");
  const std::string leftover = *export_staging_path(p("notes.docx"));
  write_file(leftover, "stale");
  EXPECT_EQ(write_export_file(p("notes.docx"), bytes_of("new")).error(),
            "File exists (os error 17)");
  EXPECT_EQ(read_file(base / "notes.docx"), "old document");
  EXPECT_EQ(names(), std::vector<std::string>{"notes.docx"});
  ASSERT_TRUE(write_export_file(p("notes.docx"), bytes_of("new")));
  EXPECT_EQ(read_file(base / "notes.docx"), "new");

  // A folder in the target's place is not replaced.
  stdfs::create_directories(base / "folder.pdf" / "inside");
  EXPECT_EQ(write_export_file(p("folder.pdf"), bytes_of("x")).error(),
            "Is a directory (os error 21)");
  EXPECT_TRUE(stdfs::exists(base / "folder.pdf" / "inside"));
  EXPECT_EQ(names(), (std::vector<std::string>{"folder.pdf", "notes.docx"}));
}

}  // namespace
}  // namespace tevra::fs
