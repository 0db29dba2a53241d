#include "git/commands.h"

#include <utility>

#include "command/pool_task.h"
#include "git/index_check.h"
#include "git/pull.h"

namespace tevra::git {
namespace {

using command::Host;
using command::InvokeRequest;
using command::Json;
using Plan = Result<command::TaskPlan, command::Rejection>;

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

using command::on_pool;

const auto kTaskFailed = command::JobFailure::code("git_task_failed");

void register_discovery(command::CommandTable& table) {
  table.add_task("git_repo_root", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(file_path, args.text("filePath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([file_path = std::move(file_path), roots = std::move(roots)] {
                     return command::answer_result(
                         git_repo_root(file_path, roots),
                         [](const auto& found) { return found ? to_json(*found) : Json(nullptr); });
                   });
                 });
  table.add_task("git_folder_repo_root", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(folder_path, args.text("folderPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([folder_path = std::move(folder_path), roots = std::move(roots)] {
                     return command::answer_result(git_folder_repo_root(folder_path, roots),
                                                   optional_text);
                   });
                 });
}

void register_index_checks(command::CommandTable& table) {
  // Never an error record: a failed task is answered with its text alone.
  table.add_task("git_index_version", command::JobFailure::runtime_text(),
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(repo_root, args.text("repoRoot"));
                   return on_pool([repo_root = std::move(repo_root)] {
                     return command::answer(optional_text(git_index_version(repo_root)));
                   });
                 });
  table.add_task("git_index_matches_file", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(old_path, args.text("oldPath"));
                   TEVRA_TRY(new_path, args.text("newPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   TEVRA_TRY(last_modified, args.number("lastModified"));
                   return on_pool([old_path = std::move(old_path), new_path = std::move(new_path),
                                   roots = std::move(roots), last_modified] {
                     return command::answer_result(
                         git_index_matches_file(old_path, new_path, roots, last_modified),
                         [](bool same) { return Json(same); });
                   });
                 });
}

void register_history(command::CommandTable& table) {
  table.add_task("git_file_log", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(repo_root, args.text("repoRoot"));
                   TEVRA_TRY(rel_path, args.text("relPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([repo_root = std::move(repo_root), rel_path = std::move(rel_path),
                                   roots = std::move(roots)] {
                     return command::answer_result(git_file_log(repo_root, rel_path, roots),
                                                   [](const auto& list) {
                                                     Json out = Json::array();
                                                     for (const auto& entry : list)
                                                       out.push_back(to_json(entry));
                                                     return out;
                                                   });
                   });
                 });
}

void register_diffs(command::CommandTable& table) {
  const auto diff_json = [](const FileDiff& diff) { return to_json(diff); };
  table.add_task(
      "git_commit_diff", kTaskFailed,
      [diff_json](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(repo_root, args.text("repoRoot"));
        TEVRA_TRY(rel_path, args.text("relPath"));
        TEVRA_TRY(sha, args.text("sha"));
        TEVRA_TRY(roots, args.text_list("roots"));
        return on_pool([=, repo_root = std::move(repo_root), rel_path = std::move(rel_path),
                        sha = std::move(sha), roots = std::move(roots)] {
          return command::answer_result(git_commit_diff(repo_root, rel_path, sha, roots),
                                        diff_json);
        });
      });
  table.add_task(
      "git_range_diff", kTaskFailed,
      [diff_json](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(repo_root, args.text("repoRoot"));
        TEVRA_TRY(older_path, args.text("olderPath"));
        TEVRA_TRY(older_sha, args.text("olderSha"));
        TEVRA_TRY(newer_path, args.text("newerPath"));
        TEVRA_TRY(newer_sha, args.text("newerSha"));
        TEVRA_TRY(roots, args.text_list("roots"));
        return on_pool([=, repo_root = std::move(repo_root), older_path = std::move(older_path),
                        older_sha = std::move(older_sha), newer_path = std::move(newer_path),
                        newer_sha = std::move(newer_sha), roots = std::move(roots)] {
          return command::answer_result(
              git_range_diff(repo_root, older_path, older_sha, newer_path, newer_sha, roots),
              diff_json);
        });
      });
  table.add_task("git_working_diff", kTaskFailed,
                 [diff_json](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(repo_root, args.text("repoRoot"));
                   TEVRA_TRY(rel_path, args.text("relPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([=, repo_root = std::move(repo_root),
                                   rel_path = std::move(rel_path), roots = std::move(roots)] {
                     return command::answer_result(git_working_diff(repo_root, rel_path, roots),
                                                   diff_json);
                   });
                 });
  table.add_task(
      "git_working_diff_against", kTaskFailed,
      [diff_json](const Host& app, const InvokeRequest&, command::Args& args) -> Plan {
        TEVRA_TRY(repo_root, args.text("repoRoot"));
        TEVRA_TRY(older_path, args.text("olderPath"));
        TEVRA_TRY(older_sha, args.text("olderSha"));
        TEVRA_TRY(rel_path, args.text("relPath"));
        TEVRA_TRY(roots, args.text_list("roots"));
        auto cache_dir = app.app_cache_dir();
        if (!cache_dir) {
          return Err{command::Rejection(command::CommandError{
              "git_scratch_failed",
              "could not resolve git diff cache directory: " + cache_dir.error()})};
        }
        return on_pool([=, repo_root = std::move(repo_root), older_path = std::move(older_path),
                        older_sha = std::move(older_sha), rel_path = std::move(rel_path),
                        roots = std::move(roots), cache_dir = std::move(*cache_dir)] {
          return command::answer_result(git_working_diff_against(repo_root, older_path, older_sha,
                                                                 rel_path, roots, cache_dir),
                                        diff_json);
        });
      });
}

void register_pull(command::CommandTable& table) {
  table.add_task("git_fetch", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(folder_path, args.text("folderPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([folder_path = std::move(folder_path), roots = std::move(roots)] {
                     return command::answer_result(git_fetch(folder_path, roots, kFetchTimeout),
                                                   [](Unit) { return Json(nullptr); });
                   });
                 });
  table.add_task("git_merge_ff", kTaskFailed,
                 [](const Host&, const InvokeRequest&, command::Args& args) -> Plan {
                   TEVRA_TRY(folder_path, args.text("folderPath"));
                   TEVRA_TRY(roots, args.text_list("roots"));
                   return on_pool([folder_path = std::move(folder_path), roots = std::move(roots)] {
                     return command::answer_result(git_merge_ff(folder_path, roots, kFetchTimeout),
                                                   [](Unit) { return Json(nullptr); });
                   });
                 });
}

}  // namespace

Json to_json(const RepoLocation& location) {
  return Json{{"root", location.root}, {"rel_path", location.rel_path}};
}

Json to_json(const CommitEntry& entry) {
  return Json{{"sha", entry.sha},   {"short_sha", entry.short_sha}, {"author", entry.author},
              {"date", entry.date}, {"subject", entry.subject},     {"path", entry.path}};
}

Json to_json(const FileDiff& diff) {
  return Json{{"diff", diff.diff},
              {"empty_blob", optional_text(diff.empty_blob)},
              {"same_bytes_as_previous", diff.same_bytes_as_previous},
              {"previous_sha", optional_text(diff.previous_sha)}};
}

void register_commands(command::CommandTable& table) {
  register_discovery(table);
  register_index_checks(table);
  register_history(table);
  register_diffs(table);
  register_pull(table);
}

}  // namespace tevra::git
