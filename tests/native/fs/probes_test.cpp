// The probes, the canonical form, the canonical-files check and the listing.
#include "fs/probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "fs/path_guard.h"
#include "fs/staging.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"
#include "util/path_text.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;
using tevra::testing::TempDir;

// Tests the read-only questions about the disk against one small tree of a note, links, a pipe and
// a socket. Existence probes follow links, while the listing describes the entries themselves, so
// the same kind of link gets different answers in the two. The canonical tests compare whole path
// texts, which is why SetUp resolves the base folder first. Each test gets a fresh tree and may
// add its own entries to it.
class Probes : public ::testing::Test {
 protected:
  void SetUp() override {
    base = stdfs::canonical(dir.path());
    stdfs::create_directory(base / "Notes");
    testing::write_file(base / "Notes" / "a.md", "a");
    stdfs::create_symlink(base / "Notes" / "a.md", base / "link.md");
    stdfs::create_symlink(base / "Notes" / "gone.md", base / "dangling.md");
    stdfs::create_directory_symlink(base / "Notes", base / "alias");
    // Special files under a note's name: reading refuses them, so they are no files.
    ASSERT_EQ(::mkfifo((base / "Notes" / "pipe.md").c_str(), 0600), 0);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no case is judged
    // against a tree without the socket.
    ASSERT_TRUE(testing::make_socket_file(at("Notes/socket.md")));
    stdfs::create_symlink(base / "Notes" / "pipe.md", base / "pipe-link.md");
  }
  // The path is built from a whole std::string, so a NUL inside the name survives to reach the
  // check under test.
  std::string at(const stdfs::path& relative) const { return (base / relative).string(); }

  TempDir dir;
  stdfs::path base;
};

TEST_F(Probes, Existence) {
  // 300 bytes exceed the 255 that Linux allows for one name, so the system answers an error that
  // is not simply "not found".
  const std::string long_name(300, 'x');
  const struct {
    std::string path;
    // Holds either the expected answer or the expected error text: a refused path is an error, not
    // a "false".
    std::variant<bool, std::string> file, folder;
    bool anything;
  } cases[] = {
      {at("Notes/a.md"), true, false, true},
      {at("Notes"), false, true, true},
      {at("link.md"), true, false, true},
      {at("alias"), false, true, true},
      {at("dangling.md"), false, false, false},
      {at("Notes/pipe.md"), false, false, true},
      {at("Notes/socket.md"), false, false, true},
      {at("pipe-link.md"), false, false, true},
      {"/dev/null", false, false, true},
      {at("Notes/missing.md"), false, false, false},
      {at("missing/a.md"), false, false, false},
      {at("Notes/a.md/inside"), false, false, false},  // a file on the way is "not found"
      {at("Notes/../Notes/a.md"), std::string(kParentComponentRejected),
       std::string(kParentComponentRejected), false},
      {at("Notes/a\0.md"s), std::string(kNulRejected), std::string(kNulRejected), false},
      {at(long_name), "File name too long (os error 36)"s, "File name too long (os error 36)"s,
       false},
  };
  const auto expect = [](const Result<bool>& got, const std::variant<bool, std::string>& want,
                         const std::string& path) {
    // An ASSERT inside this lambda leaves only the lambda, so the remaining probes and cases still
    // run after a failure.
    if (std::holds_alternative<bool>(want)) {
      ASSERT_TRUE(got) << path << ": " << got.error();
      EXPECT_EQ(*got, std::get<bool>(want)) << path;
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(got.error(), std::get<std::string>(want)) << path;
    }
  };
  for (const auto& c : cases) {
    expect(file_exists(c.path), c.file, c.path);
    expect(dir_exists(c.path), c.folder, c.path);
    // path_exists has no way to report an error, so refused and overlong paths are plainly false
    // here.
    EXPECT_EQ(path_exists(c.path), c.anything) << c.path;
  }
}

TEST_F(Probes, CanonicalForm) {
  EXPECT_EQ(canonical_path_text(at("alias/a.md")).value(), at("Notes/a.md"));
  // "new/deeper.md" does not exist; the link before it is resolved and the missing rest is
  // appended unchanged.
  EXPECT_EQ(canonical_path_text(at("alias/new/deeper.md")).value(), at("Notes/new/deeper.md"));
  EXPECT_EQ(canonical_path_text(at("Notes/../x")).error(), kParentComponentRejected);
  EXPECT_EQ(canonical_path_text("").error(), kNotCanonicalizable);
  // A folder whose name is not UTF-8, reached through a link with a proper name: named
  // escaped, never replaced.
  stdfs::create_directory(base / "\xFF");
  stdfs::create_directory_symlink(base / "\xFF", base / "odd");
  EXPECT_EQ(canonical_path_text(at("odd")).value(), util::path_to_text(at("\xFF")));
}

TEST_F(Probes, CanonicalFilesPresent) {
  // True needs two things at once: a regular file, and a text that is already its canonical path.
  // Links, another letter case or a doubled slash therefore answer false even where the file can
  // be opened.
  const std::vector<std::string> paths = {
      at("Notes/a.md"),  // exact
      at("alias/a.md"),  // through a linked folder
      at("link.md"),     // a link to the file
      at("notes/a.md"),  // other letter case
      base.string() + "//Notes/a.md",
      at("Notes"),          // a folder
      at("Notes/b.md"),     // missing
      at("Notes/pipe.md"),  // no file
  };
  auto present = canonical_files_present(paths);
  ASSERT_TRUE(present) << present.error();
  // Answers stand in the order of the paths given, so only the first of the eight is true.
  EXPECT_EQ(*present, (std::vector<bool>{true, false, false, false, false, false, false, false}));
  EXPECT_EQ(canonical_files_present({}).value(), std::vector<bool>{});
  // One refused path fails the whole call, even after a valid one, instead of yielding a false in
  // its place.
  EXPECT_EQ(canonical_files_present({at("Notes/a.md"), at("Notes/../Notes/a.md")}).error(),
            kParentComponentRejected);
}

TEST_F(Probes, Listing) {
  const auto folder = base / "Notes";
  stdfs::create_directory(folder / "sub");
  testing::write_file(folder / "Thumbs.db", "");
  // Staging files of both name forms must stay out of the listing: the folder holds nine entries
  // by now, and seven are expected.
  testing::write_file(folder / fixed_staging_name("a.md"), "half");
  testing::write_file(folder / unique_staging_name("a.md"), "half");
  testing::write_file(folder / "bad\xFF.md", "");
  stdfs::create_symlink(folder / "a.md", folder / "link.md");

  auto entries = read_dir(folder.string());
  ASSERT_TRUE(entries) << entries.error();
  // A folder is read in no fixed order, so both sides are sorted by bytes, which puts "Thumbs.db"
  // before "a.md".
  std::sort(entries->begin(), entries->end(),
            [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  struct stat st;
  ASSERT_EQ(::stat((folder / "a.md").c_str(), &st), 0);
  // Whole milliseconds, with the rest cut off: 123456789 ns adds 123.
  const std::int64_t a_mtime = st.st_mtim.tv_sec * 1000LL + st.st_mtim.tv_nsec / 1000000;
  // Only regular files carry a time. The link to a.md is listed as neither file nor folder, unlike
  // in file_exists, which follows it.
  const struct {
    std::string name;
    bool is_dir, is_file, has_mtime;
  } expected[] = {
      {"Thumbs.db", false, true, true},
      {"a.md", false, true, true},
      {"bad\xF4\x8F\xBF\xBF.md", false, true, true},  // the byte 0xFF, escaped
      {"link.md", false, false, false},
      {"pipe.md", false, false, false},
      {"socket.md", false, false, false},
      {"sub", true, false, false},
  };
  // A differing count must stop the test, since the loop indexes both lists together.
  ASSERT_EQ(entries->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const DirEntryInfo& e = (*entries)[i];
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.is_dir, expected[i].is_dir) << e.name;
    EXPECT_EQ(e.is_file, expected[i].is_file) << e.name;
    EXPECT_EQ(e.mtime_ms.has_value(), expected[i].has_mtime) << e.name;
  }
  // After the sort, index 1 is a.md.
  EXPECT_EQ((*entries)[1].mtime_ms, a_mtime);

  // A device is neither file nor folder either.
  auto devices = read_dir("/dev");
  ASSERT_TRUE(devices) << devices.error();
  const auto null_device = std::find_if(devices->begin(), devices->end(),
                                        [](const DirEntryInfo& e) { return e.name == "null"; });
  // Stops before the iterator is read if the device is not listed.
  ASSERT_NE(null_device, devices->end());
  EXPECT_FALSE(null_device->is_file);
  EXPECT_FALSE(null_device->is_dir);
  EXPECT_FALSE(null_device->mtime_ms);

  EXPECT_EQ(read_dir(at("Notes/a.md")).error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_dir(at("nowhere")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_dir(at("Notes/..")).error(), kParentComponentRejected);
}

}  // namespace
}  // namespace tevra::fs
