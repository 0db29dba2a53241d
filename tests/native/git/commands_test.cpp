// The git commands through the real dispatcher: argument keys, answers as the page reads them,
// error records, and how a failed task is answered.
#include "git/commands.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "test_support/fake_shell.h"
#include "util/path_text.h"

namespace tevra::git {
namespace {

using Kind = command::InvokeResponse::Kind;
using nlohmann::json;
using testing::Repo;
namespace fs = std::filesystem;

// Runs the commands by name through the table of a test app whose home is a temporary folder, so
// files the program caches land there. Each test makes its own repository and passes the allowed
// roots with the call.
class GitCommands : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so home must stay above app, which
  // takes its path here.
  GitCommands() : app(home.path()) { register_commands(app.table); }
  tevra::testing::TempDir home;
  tevra::testing::TestApp app;
};

TEST_F(GitCommands, HistoryAndDiffsAnswerTheirRecords) {
  Repo repo;
  repo.write("notes/a.md", "one\n");
  const std::string first = repo.commit("first");
  // The rename and an edit go into the same commit, so the log has to follow the note across a
  // change of both name and content.
  repo.git("mv notes/a.md notes/b.md");
  repo.write("notes/b.md", "one\ntwo\n");
  const std::string second = repo.commit("second");
  repo.write("notes/b.md", "one\ntwo\nthree\n");
  // Only the notes folder is allowed, not the whole repository; the answered rel_path still counts
  // from the repository root, as "notes/b.md".
  const json roots = json::array({(repo / "notes").native()});

  auto location =
      app.invoke("git_repo_root", {{"filePath", (repo / "notes/b.md").native()}, {"roots", roots}});
  ASSERT_EQ(location.kind, Kind::json) << location.value.dump();
  // Comparing the dumped text checks the order of the keys too. A plain json object would sort
  // rel_path before root, hence ordered_json.
  EXPECT_EQ(
      location.value.dump(),
      nlohmann::ordered_json({{"root", repo.root_text()}, {"rel_path", "notes/b.md"}}).dump());

  auto log =
      app.invoke("git_file_log",
                 {{"repoRoot", repo.root_text()}, {"relPath", "notes/b.md"}, {"roots", roots}});
  ASSERT_EQ(log.kind, Kind::json) << log.value.dump();
  ASSERT_EQ(log.value.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : log.value[0].items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"sha", "short_sha", "author", "date", "subject", "path"}));
  // The newest commit comes first, so index 1 is the first commit, listed under the name the note
  // had then.
  EXPECT_EQ(log.value[1]["path"], "notes/a.md");

  auto diff = app.invoke("git_commit_diff", {{"repoRoot", repo.root_text()},
                                             {"relPath", "notes/b.md"},
                                             {"sha", second},
                                             {"roots", roots}});
  ASSERT_EQ(diff.kind, Kind::json) << diff.value.dump();
  keys.clear();
  for (const auto& [key, value] : diff.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"diff", "empty_blob", "same_bytes_as_previous",
                                            "previous_sha"}));
  // The key is present even without a value: the page gets null and not a missing field.
  EXPECT_TRUE(diff.value["empty_blob"].is_null());

  auto against = app.invoke("git_working_diff_against", {{"repoRoot", repo.root_text()},
                                                         {"olderPath", "notes/a.md"},
                                                         {"olderSha", first},
                                                         {"relPath", "notes/b.md"},
                                                         {"roots", roots}});
  ASSERT_EQ(against.kind, Kind::json) << against.value.dump();
  // The third line was never committed, so finding it shows that the newer side is the file on
  // disk.
  EXPECT_NE(against.value["diff"].get<std::string>().find("+three"), std::string::npos);
  // The scratch folder lives in the program's cache folder.
  EXPECT_TRUE(fs::is_directory(home.path() / "cache/com.tevra.desktop/git-diff-scratch"));

  auto version = app.invoke("git_index_version", {{"repoRoot", repo.root_text()}});
  ASSERT_EQ(version.kind, Kind::json);
  EXPECT_TRUE(version.value.is_string());
  auto no_version = app.invoke("git_index_version", {{"repoRoot", (repo / "nowhere").native()}});
  // A folder that is not there is answered with null, so the page needs no error handling for it.
  EXPECT_TRUE(no_version.value.is_null());
}

// A note whose name is not UTF-8, named as the listing names it (escaped), beside the note
// U+FFFD would have made of its name: every command that takes or answers its path reaches its
// own history and no other.
TEST_F(GitCommands, ANameThatIsNotUtf8HasItsOwnHistory) {
  Repo repo;
  // The byte e9 alone is not valid UTF-8. The escape ends at the dot, since a hex escape takes in
  // every hex digit that follows it.
  repo.write("caf\xe9.md", "latin\n");
  const std::string latin_commit = repo.commit("latin");
  repo.write("caf\xef\xbf\xbd.md", "utf8\n");
  repo.commit("neighbour");
  // Only this note is changed after the commits, so its working diff has a line that the
  // neighbour's could not show.
  repo.write("caf\xe9.md", "latin\nmore\n");
  const std::string rel = util::path_to_text("caf\xe9.md");
  const std::string root = util::path_to_text(repo.root_text());
  const json roots = json::array({root});

  const auto location =
      app.invoke("git_repo_root", {{"filePath", root + "/" + rel}, {"roots", roots}});
  ASSERT_EQ(location.kind, Kind::json) << location.value.dump();
  EXPECT_EQ(location.value["rel_path"], rel);

  const auto log =
      app.invoke("git_file_log", {{"repoRoot", root}, {"relPath", rel}, {"roots", roots}});
  ASSERT_EQ(log.kind, Kind::json) << log.value.dump();
  // One entry only: the neighbour's commit would appear here if the two names were confused.
  ASSERT_EQ(log.value.size(), 1u);
  EXPECT_EQ(log.value[0]["subject"], "latin");
  EXPECT_EQ(log.value[0]["path"], rel);

  const struct {
    const char* command;
    json args;
    const char* line;
  } diffs[] = {
      {"git_commit_diff",
       {{"repoRoot", root}, {"relPath", rel}, {"sha", latin_commit}, {"roots", roots}},
       "+latin"},
      {"git_working_diff", {{"repoRoot", root}, {"relPath", rel}, {"roots", roots}}, "+more"},
  };
  // Each expected line comes from the text of the Latin-1 note, so a diff of the neighbour, which
  // holds "utf8", fails the search.
  for (const auto& d : diffs) {
    const auto diff = app.invoke(d.command, d.args);
    ASSERT_EQ(diff.kind, Kind::json) << d.command << " " << diff.value.dump();
    EXPECT_NE(diff.value["diff"].get<std::string>().find(d.line), std::string::npos)
        << d.command << " " << diff.value.dump();
  }
}

TEST_F(GitCommands, RejectionsAreErrorRecordsOrArgumentErrors) {
  Repo repo;
  repo.write("a.md", "a");
  Repo other(false);
  // The file exists and lies in a real repository; it is refused only because the one allowed root
  // is a different folder.
  auto outside = app.invoke("git_repo_root", {{"filePath", (repo / "a.md").native()},
                                              {"roots", json::array({other.root_text()})}});
  ASSERT_EQ(outside.kind, Kind::rejection);
  EXPECT_EQ(outside.value.dump(),
            nlohmann::ordered_json({{"error_type", "path_escapes_allowed_roots"},
                                    {"message", "path escapes the tracked folders"}})
                .dump());

  // Every key is read before anything runs, roots included where the body ignores it.
  auto no_roots = app.invoke(
      "git_commit_diff", {{"repoRoot", repo.root_text()}, {"relPath", "a.md"}, {"sha", "abcd"}});
  ASSERT_EQ(no_roots.kind, Kind::rejection);
  // An argument error is a plain string, while a refusal by the command itself is a record with
  // error_type and message. The page has to tell the two forms apart.
  ASSERT_TRUE(no_roots.value.is_string());
  EXPECT_TRUE(no_roots.value.get<std::string>().starts_with(
      "invalid args `roots` for command `git_commit_diff`"));

  // The roots are empty and the paths lead nowhere, yet the complaint is about the number, so
  // arguments are checked before the command looks at them.
  auto bad_number = app.invoke(
      "git_index_matches_file",
      {{"oldPath", "a"}, {"newPath", "b"}, {"roots", json::array()}, {"lastModified", "soon"}});
  ASSERT_EQ(bad_number.kind, Kind::rejection);
  EXPECT_TRUE(bad_number.value.get<std::string>().starts_with("invalid args `lastModified`"));

  auto no_repo =
      app.invoke("git_fetch", {{"folderPath", repo.root_text()}, {"roots", json::array()}});
  ASSERT_EQ(no_repo.kind, Kind::rejection);
  // An empty list is a valid argument, so this call gets past the reading of the keys and is
  // refused by the command with a record.
  EXPECT_EQ(no_repo.value["error_type"], "no_roots_configured");
}

// No task really fails here: each entry's failure handler is given a message directly. The list of
// names is kept by hand, so a new command is covered only once it is added.
TEST_F(GitCommands, FailedTasksAreGitTaskFailedExceptTheIndexVersion) {
  for (const char* name : {"git_repo_root", "git_folder_repo_root", "git_index_matches_file",
                           "git_file_log", "git_commit_diff", "git_range_diff", "git_working_diff",
                           "git_working_diff_against", "git_fetch", "git_merge_ff"}) {
    const auto* entry = app.table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    auto failed = entry->on_failure.outcome_for("task 7 panicked");
    ASSERT_FALSE(failed);
    // The error is either a record or a plain string; get_if gives null for the string, and the
    // assertion then names the command.
    const auto* record = std::get_if<command::CommandError>(&failed.error());
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->error_type, "git_task_failed");
    EXPECT_EQ(record->message, "task 7 panicked");
  }
  auto plain = app.table.find("git_index_version")->on_failure.outcome_for("task 8 panicked");
  ASSERT_FALSE(plain);
  // The index version keeps the bare string; std::get would throw if the handler had made a record
  // of it.
  EXPECT_EQ(std::get<std::string>(plain.error()), "task 8 panicked");
}

}  // namespace
}  // namespace tevra::git
