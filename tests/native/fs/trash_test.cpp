// Sending notes and folders to the Trash: restorable from the Trash's info file, the order of
// the refusals, and the staging clean-up after a file left.
//
// GLib reads HOME and XDG_DATA_HOME once per process and keeps what it read. Before main()
// runs, both are pointed at a scratch folder just long enough for GLib to read them, so no
// test in this process ever touches a real Trash, while child processes (git) still see the
// real variables.
#include "fs/trash.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "fs/commands.h"
#include "fs/path_guard.h"
#include "fs/relocation_commands.h"
#include "fs/scan_commands.h"
#include "fs/staging.h"
#include "fs_test_util.h"
#include "platform/glib_ptr.h"
#include "test_support/fake_shell.h"
#include "util/path_text.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;
using tevra::testing::TempDir;

constexpr std::string_view kMissing = "No such file or directory (os error 2)";

// Sets a variable for its own lifetime, then puts back what was there.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The process's scratch home, with the Trash under its data folder; removed at exit.
struct ScratchHome {
  ScratchHome() {
    std::string pattern = (stdfs::temp_directory_path() / "tevra-trash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = stdfs::canonical(pattern);
    stdfs::create_directories(root / "home" / ".local" / "share");
    const EnvironmentOverride home("HOME", (root / "home").string());
    const EnvironmentOverride data("XDG_DATA_HOME", (root / "home" / ".local" / "share").string());
    g_get_home_dir();
    g_get_user_data_dir();
  }
  ~ScratchHome() {
    std::error_code ignored;
    stdfs::remove_all(root, ignored);
  }
  stdfs::path root;
};

const ScratchHome& scratch() {
  static const ScratchHome home;
  return home;
}
[[maybe_unused]] const ScratchHome& kScratchAtStart = scratch();

// The notes live beside the scratch home, on the same file system, so they use its Trash.
class Trash : public ::testing::Test {
 protected:
  void SetUp() override {
    const stdfs::path data_dir = g_get_user_data_dir();
    // Never run against a Trash outside the scratch folder.
    ASSERT_EQ(data_dir.string().rfind(scratch().root.string(), 0), 0u) << data_dir;
    trash = data_dir / "Trash";
    base = scratch().root / ("case-" + std::to_string(++cases_));
    stdfs::create_directories(base / "notes" / "folder" / "inner");
    stdfs::create_directories(base / "outside");
    write_file(base / "notes" / "a.md", "alpha");
    write_file(base / "notes" / "folder" / "inner" / "n.md", "nested");
    stdfs::create_directory_symlink(base / "outside", base / "notes" / "out-link");
  }
  void TearDown() override {
    std::error_code ignored;
    stdfs::remove_all(base, ignored);
    stdfs::remove_all(trash, ignored);
  }

  std::string p(const std::string& rel) const { return (base / rel).string(); }

  // The original path recorded in the info file of the Trash item named `name`.
  std::string recorded_path(const std::string& name) const {
    std::ifstream info(trash / "info" / (name + ".trashinfo"));
    std::string line;
    while (std::getline(info, line)) {
      if (line.rfind("Path=", 0) == 0) {
        const platform::GCharPtr path(g_uri_unescape_string(line.c_str() + 5, nullptr));
        return path ? path.get() : "";
      }
    }
    return "";
  }

  // Puts a Trash item back where its info file says it came from, as a file manager does.
  void restore(const std::string& name) const {
    const std::string original = recorded_path(name);
    ASSERT_FALSE(original.empty()) << "no info file for " << name;
    stdfs::rename(trash / "files" / name, original);
    stdfs::remove(trash / "info" / (name + ".trashinfo"));
  }

  static inline int cases_ = 0;
  stdfs::path base, trash;
};

TEST_F(Trash, FileGoesToTheTrashAndComesBack) {
  write_file(base / "notes" / fixed_staging_name("a.md"), "half a save");
  ASSERT_TRUE(trash_file(p("notes/a.md")));
  EXPECT_FALSE(stdfs::exists(base / "notes" / "a.md"));
  EXPECT_FALSE(stdfs::exists(base / "notes" / fixed_staging_name("a.md")));
  EXPECT_EQ(read_file(trash / "files" / "a.md"), "alpha");
  EXPECT_EQ(recorded_path("a.md"), p("notes/a.md"));

  restore("a.md");
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
}

TEST_F(Trash, FolderGoesToTheTrashAndComesBack) {
  ASSERT_TRUE(trash_dir(p("notes/folder"), p("notes")));
  EXPECT_FALSE(stdfs::exists(base / "notes" / "folder"));
  EXPECT_EQ(recorded_path("folder"), p("notes/folder"));

  restore("folder");
  EXPECT_EQ(read_file(base / "notes" / "folder" / "inner" / "n.md"), "nested");
}

TEST_F(Trash, ALinkGoesAsTheLink) {
  stdfs::create_symlink(base / "notes" / "a.md", base / "notes" / "alias.md");
  ASSERT_TRUE(trash_file(p("notes/alias.md")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(base / "notes" / "alias.md")));
  EXPECT_EQ(read_file(base / "notes" / "a.md"), "alpha");
}

// /dev/shm is a system mount of its own, where no Trash is kept: the note stays.
TEST_F(Trash, AVolumeWithoutATrashKeepsTheFile) {
  struct stat shm, home;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(g_get_home_dir(), &home) != 0 ||
      shm.st_dev == home.st_dev) {
    GTEST_SKIP() << "no volume without a Trash to try";
  }
  const stdfs::path note = stdfs::path("/dev/shm") / ("tevra-trash-" + base.filename().string() +
                                                      "-" + std::to_string(::getpid()) + ".md");
  write_file(note, "keep me");
  const auto trashed = trash_file(note.string());
  const std::string kept = read_file(note);
  stdfs::remove(note);
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error().rfind("trash rejected: the volume holding this item has no Trash", 0),
            0u)
      << trashed.error();
  EXPECT_EQ(kept, "keep me");
}

TEST_F(Trash, RefusalsInOrder) {
  const std::string root = p("notes");
  const struct {
    std::string path;
    std::optional<std::string> root;  // none: trash_file
    std::string message;
  } cases[] = {
      {p("notes/folder/../a.md"), std::nullopt, std::string(kParentComponentRejected)},
      {p("notes/gone.md"), std::nullopt, std::string(kMissing)},
      {p("notes/folder"), std::nullopt, std::string(kTrashFileIsDirectory)},
      {p("notes/folder/.."), root, std::string(kParentComponentRejected)},
      {p("notes/gone"), root, std::string(kMissing)},
      {p("notes/a.md"), root, std::string(kTrashDirNotDirectory)},
      {p("notes/folder"), p("missing"), std::string(kRootUnresolvedPrefix) + std::string(kMissing)},
      // The tracked folder itself, also when spelled differently.
      {root, root, std::string(kTrashTrackedRoot)},
      {root + "/./", root, std::string(kTrashTrackedRoot)},
      {p("outside"), root, std::string(kEscapesRoot)},
      // A link inside the folder that leads outside it: the canonical path decides.
      {p("notes/out-link"), root, std::string(kEscapesRoot)},
  };
  for (const auto& c : cases) {
    const auto trashed = c.root ? trash_dir(c.path, *c.root) : trash_file(c.path);
    ASSERT_FALSE(trashed) << c.path;
    EXPECT_EQ(trashed.error(), c.message) << c.path;
  }
  EXPECT_TRUE(stdfs::exists(base / "notes" / "a.md"));
  EXPECT_TRUE(stdfs::exists(base / "notes" / "folder" / "inner" / "n.md"));
  EXPECT_TRUE(stdfs::exists(base / "outside"));
  EXPECT_FALSE(stdfs::exists(trash / "files"));
}

// A Latin-1 name beside the UTF-8 name it would become with U+FFFD: each row the page gets
// leads to its own file through the listing, the read, the rename and the trash.
TEST_F(Trash, ANameThatIsNotUtf8IsReadRenamedAndTrashedNeverItsNeighbour) {
  tevra::testing::TestApp app;
  register_commands(app.table);
  register_relocation_commands(app.table);
  register_scan_commands(app.table);
  const stdfs::path latin1 = base / "notes" / "caf\xe9.md";
  const stdfs::path neighbour = base / "notes" / "caf\xef\xbf\xbd.md";
  write_file(latin1, "latin");
  write_file(neighbour, "utf8");
  const nlohmann::json config = {{"ignoredDirs", nlohmann::json::array()},
                                 {"ignoredDirPaths", nlohmann::json::array()},
                                 {"trackedExtensions", {".md"}},
                                 {"excludedSuffixes", nlohmann::json::array()},
                                 {"dottedExcludedExtensions", nlohmann::json::array()},
                                 {"excludedPaths", nlohmann::json::array()},
                                 {"dirBudget", 100},
                                 {"scanId", "s"},
                                 {"emitProgress", false}};
  const auto tree = app.invoke("fs_scan_tree", {{"root", p("notes")}, {"config", config}});
  std::vector<std::string> listed;
  for (const auto& file : tree.value["files"]) listed.push_back(file["path"]);
  const auto dir = app.invoke("fs_read_dir", {{"path", p("notes")}});
  std::vector<std::string> named;
  for (const auto& entry : dir.value) named.push_back(entry["name"]);
  for (const auto* rows : {&listed, &named}) {
    EXPECT_EQ(std::count(rows->begin(), rows->end(), util::path_to_text("caf\xe9.md")), 1);
    EXPECT_EQ(std::count(rows->begin(), rows->end(), "caf\xef\xbf\xbd.md"), 1);
  }

  const std::string row = util::path_to_text(latin1.string());
  const auto read = app.invoke("fs_read_text_file", {{"path", row}});
  ASSERT_EQ(read.kind, command::InvokeResponse::Kind::json) << read.value.dump();
  EXPECT_EQ(read.value["content"], "latin");
  EXPECT_EQ(app.invoke("fs_read_text_file", {{"path", neighbour.string()}}).value["content"],
            "utf8");

  const auto renamed = app.invoke("fs_rename_file", {{"from", row}, {"to", p("notes/cafe.md")}});
  ASSERT_EQ(renamed.kind, command::InvokeResponse::Kind::json) << renamed.value.dump();
  EXPECT_FALSE(stdfs::exists(latin1));
  EXPECT_EQ(read_file(base / "notes" / "cafe.md"), "latin");

  write_file(latin1, "latin again");
  const auto trashed = app.invoke("fs_trash_file", {{"path", row}});
  ASSERT_EQ(trashed.kind, command::InvokeResponse::Kind::json) << trashed.value.dump();
  EXPECT_FALSE(stdfs::exists(latin1));
  EXPECT_EQ(read_file(neighbour), "utf8");
}

}  // namespace
}  // namespace tevra::fs
