// The file commands through the real dispatcher: argument refusals, answer shapes and member
// orders, and the rejections as the page receives them.
#include "fs/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fs/content_hash.h"
#include "fs_test_util.h"
#include "test_support/fake_shell.h"

namespace tevra::fs {
namespace {

namespace stdfs = std::filesystem;
using tevra::testing::TempDir;
using tevra::testing::TestApp;
using Kind = command::InvokeResponse::Kind;
using Json = nlohmann::json;

// Runs the commands by name through the test app, so argument parsing and the shape of the answers
// are tested along with the file work. The commands have to be in the app's table before the first
// invoke, which is why SetUp registers them.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(app.table);
    // The base is resolved because fs_canonicalize answers resolved paths, which are compared with
    // names built by at().
    base = stdfs::canonical(dir.path());
  }
  std::string at(const std::string& name) const { return (base / name).string(); }

  TempDir dir;
  TestApp app;
  stdfs::path base;
};

TEST_F(FileCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
  const struct {
    std::string command;
    Json args;
    std::string rejection_start;
  } cases[] = {
      {"fs_write_text_file",
       {{"path", "P"}},
       "invalid args `content` for command `fs_write_text_file`: command fs_write_text_file "
       "missing required key content"},
      {"fs_write_text_file",
       {{"path", 5}, {"content", "x"}},
       "invalid args `path` for command `fs_write_text_file`: invalid type: integer `5`"},
      {"fs_create_text_file",
       {{"path", "P"}, {"content", "x"}, {"root", 1}},
       "invalid args `root` for command `fs_create_text_file`: invalid type"},
      {"fs_canonical_files_present",
       {{"paths", {"a", 2}}},
       "invalid args `paths` for command `fs_canonical_files_present`: invalid type"},
      {"fs_read_dir", Json::object(),
       "invalid args `path` for command `fs_read_dir`: command fs_read_dir missing required key "
       "path"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    // "P" stands for a real, writable path. If a command ran in spite of its bad arguments, it
    // could create this file, and the check after the loop would find it.
    if (args.contains("path") && args["path"] == "P") args["path"] = at("untouched.md");
    const auto response = app.invoke(c.command, args);
    ASSERT_EQ(response.kind, Kind::rejection) << c.command;
    // Only the start is compared, since several rows leave out the end of the message, such as the
    // type that was expected.
    EXPECT_TRUE(response.value.get<std::string>().starts_with(c.rejection_start))
        << response.value.dump();
  }
  EXPECT_FALSE(stdfs::exists(at("untouched.md")));
}

TEST_F(FileCommands, SaveThenReadAnswersTheRecord) {
  const std::string note = at("note.md");
  // The extra "foo" argument must be ignored, not refused.
  auto saved =
      app.invoke("fs_write_text_file", {{"path", note}, {"content", "# Hi\n"}, {"foo", 1}});
  ASSERT_EQ(saved.kind, Kind::json) << saved.value.dump();
  ASSERT_TRUE(saved.value.is_number());

  auto read = app.invoke("fs_read_text_file", {{"path", note}});
  ASSERT_EQ(read.kind, Kind::json) << read.value.dump();
  // The keys are gathered in iteration order, and the expected order is not alphabetical, so this
  // fails if the answer is ever built with sorted keys.
  std::vector<std::string> keys;
  for (const auto& [key, value] : read.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "mtime_ms", "stable", "hash", "lossy"}));
  EXPECT_EQ(read.value["content"], "# Hi\n");
  // The save answers the modification time that a later read reports, so a caller can recognise
  // its own write.
  EXPECT_EQ(read.value["mtime_ms"].get<double>(), saved.value.get<double>());
  EXPECT_EQ(read.value["stable"], true);
  EXPECT_EQ(read.value["hash"], content_hash_hex("# Hi\n"));
  EXPECT_EQ(read.value["lossy"], false);

  auto missing = app.invoke("fs_read_text_file", {{"path", at("missing.md")}});
  EXPECT_EQ(missing.kind, Kind::rejection);
  EXPECT_EQ(missing.value, "No such file or directory (os error 2)");
}

TEST_F(FileCommands, AnswersOfTheOtherCommands) {
  testing::write_file(at("a.md"), "a");
  stdfs::create_symlink(at("a.md"), at("link.md"));
  // The rows run in order and build on each other: "made/deep" also creates "made", which the last
  // row needs as a parent. The same ".." path is a rejection for fs_file_exists but a plain false
  // for fs_path_exists. In fs_canonical_files_present the link answers false although its target
  // exists, because its path is not its own resolved form.
  const struct {
    std::string command;
    Json args;
    Kind kind;
    Json value;
  } cases[] = {
      {"fs_file_exists", {{"path", at("a.md")}}, Kind::json, true},
      {"fs_file_exists",
       {{"path", at("x/../a.md")}},
       Kind::rejection,
       "path rejected: '..' components are not allowed"},
      {"fs_dir_exists", {{"path", base.string()}}, Kind::json, true},
      {"fs_path_exists", {{"path", at("x/../a.md")}}, Kind::json, false},
      {"fs_path_exists", {{"path", at("a.md")}}, Kind::json, true},
      {"fs_canonicalize", {{"path", at("link.md")}}, Kind::json, at("a.md")},
      {"fs_canonical_files_present",
       {{"paths", {at("a.md"), at("link.md")}}},
       Kind::json,
       {true, false}},
      {"fs_create_dir_all", {{"path", at("made/deep")}, {"root", nullptr}}, Kind::json, nullptr},
      {"fs_create_dir_all", {{"path", at("made2")}}, Kind::json, nullptr},
      {"fs_create_text_file",
       {{"path", at("a.md")}, {"content", "b"}, {"root", nullptr}},
       Kind::rejection,
       "file already exists"},
      {"fs_create_text_file",
       {{"path", at("made/new.md")}, {"content", "n"}, {"root", base.string()}},
       Kind::json,
       nullptr},  // a number, checked below
  };
  for (const auto& c : cases) {
    const auto response = app.invoke(c.command, c.args);
    EXPECT_EQ(response.kind, c.kind) << c.command << " " << response.value.dump();
    // A successful create answers a number that cannot be known in advance, so only its type is
    // checked, and the null in the row is never compared.
    if (c.command == "fs_create_text_file" && c.kind == Kind::json) {
      EXPECT_TRUE(response.value.is_number());
    } else {
      // Wrapping the answer in Json gives both sides the same type. Member order plays no part in
      // this comparison.
      EXPECT_EQ(Json(response.value), c.value) << c.command;
    }
  }
  // The refused create carried the content "b", so finding "a" shows that the existing file was
  // not overwritten.
  EXPECT_EQ(testing::read_file(at("a.md")), "a");

  // By now the folder holds directories, a file and a link. Each entry must carry the same keys in
  // the same order, whatever its kind.
  auto listing = app.invoke("fs_read_dir", {{"path", base.string()}});
  ASSERT_EQ(listing.kind, Kind::json);
  for (const auto& entry : listing.value) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "is_dir", "is_file", "mtime_ms", "size", "inode"}));
    if (entry["name"] == "link.md") {
      // A link has no time or inode reported for it. The keys stay present with null, so the entry
      // keeps its shape.
      EXPECT_TRUE(entry["mtime_ms"].is_null());
      EXPECT_TRUE(entry["inode"].is_null());
    } else if (entry["name"] == "a.md") {
      EXPECT_TRUE(entry["mtime_ms"].is_number_integer());
      // The word struct is needed because the stat function hides the type of the same name.
      struct stat seen {};
      ASSERT_EQ(::stat(at("a.md").c_str(), &seen), 0);
      EXPECT_EQ(entry["size"], seen.st_size);
      // The inode travels as decimal text. A reader that holds numbers as doubles is exact only up
      // to 2^53, and an inode can be larger.
      EXPECT_EQ(entry["inode"], std::to_string(seen.st_ino));
    }
  }
}

}  // namespace
}  // namespace tevra::fs
