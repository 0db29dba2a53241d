/*
 * Binds the git functions to the command table and shapes their answers as JSON. Each registration
 * pairs a declaration with a lambda that takes the decoded arguments, calls one git function and
 * passes its result to command::answer_result or command::answer, with a converter for the success
 * value. The registrations run through add_pool_task, except the one diff that needs a folder from
 * the host and plans its own pool work. The to_json overloads and the optional_ helpers fix the
 * field names and how absent values look.
 */
#include "git/commands.h"

#include <utility>

#include "command/declared.h"
#include "command/pool_task.h"
#include "git/command_decls.h"
#include "git/index_check.h"
#include "git/pull.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

using command::Host;
using command::InvokeRequest;
using command::Json;
using Plan = Result<command::TaskPlan, command::Rejection>;

// Only an absent text becomes null; a text that is present but empty stays an empty JSON string,
// so the two remain distinct for the caller.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A folder as the listing names it (a name that is not UTF-8 escaped), or null.
Json optional_path_text(const std::optional<std::string>& path) {
  return path ? Json(util::path_to_text(*path)) : Json(nullptr);
}

// Given to every registration here except GitIndexVersion, so failures of those tasks share one
// code.
const auto kTaskFailed = command::JobFailure::code("git_task_failed");

using command::add_pool_task;

void register_discovery(command::CommandTable& table) {
  add_pool_task<decl::GitRepoRoot>(table, kTaskFailed, [](const decl::GitRepoRoot::Args& args) {
    // Two layers of outcome: an error in the result goes to answer_result as a failure, while a
    // successful search that found no repository is answered with null.
    return command::answer_result(git_repo_root(args.file_path, args.roots), [](const auto& found) {
      return found ? to_json(*found) : Json(nullptr);
    });
  });
  add_pool_task<decl::GitFolderRepoRoot>(
      table, kTaskFailed, [](const decl::GitFolderRepoRoot::Args& args) {
        return command::answer_result(git_folder_repo_root(args.folder_path, args.roots),
                                      optional_path_text);
      });
}

void register_index_checks(command::CommandTable& table) {
  // Never an error record: a failed task is answered with its text alone.
  add_pool_task<decl::GitIndexVersion>(
      table, command::JobFailure::runtime_text(), [](const decl::GitIndexVersion::Args& args) {
        // The value goes through command::answer, not answer_result, since there is no error to
        // unpack here: an absent version is simply null.
        return command::answer(optional_text(git_index_version(args.repo_root)));
      });
  add_pool_task<decl::GitIndexMatchesFile>(
      table, kTaskFailed, [](const decl::GitIndexMatchesFile::Args& args) {
        return command::answer_result(
            git_index_matches_file(args.old_path, args.new_path, args.roots, args.last_modified),
            [](bool same) { return Json(same); });
      });
}

void register_history(command::CommandTable& table) {
  add_pool_task<decl::GitFileLog>(table, kTaskFailed, [](const decl::GitFileLog::Args& args) {
    return command::answer_result(git_file_log(args.repo_root, args.rel_path, args.roots),
                                  [](const auto& list) {
                                    // Starts as an explicit array so that a file without commits
                                    // is answered with [], not with the null of a default-made
                                    // Json. Entries keep the order git_file_log gave them.
                                    Json out = Json::array();
                                    for (const auto& entry : list) out.push_back(to_json(entry));
                                    return out;
                                  });
  });
}

void register_diffs(command::CommandTable& table) {
  // Shared by the four diff commands. Their handlers stay in the table after this function
  // returns, so each captures the converter by value; a reference would dangle.
  const auto diff_json = [](const FileDiff& diff) { return to_json(diff); };
  add_pool_task<decl::GitCommitDiff>(
      table, kTaskFailed, [diff_json](const decl::GitCommitDiff::Args& args) {
        return command::answer_result(
            git_commit_diff(args.repo_root, args.rel_path, args.sha, args.roots), diff_json);
      });
  add_pool_task<decl::GitRangeDiff>(
      table, kTaskFailed, [diff_json](const decl::GitRangeDiff::Args& args) {
        return command::answer_result(
            git_range_diff(args.repo_root, args.older_path, args.older_sha, args.newer_path,
                           args.newer_sha, args.roots),
            diff_json);
      });
  add_pool_task<decl::GitWorkingDiff>(
      table, kTaskFailed, [diff_json](const decl::GitWorkingDiff::Args& args) {
        return command::answer_result(git_working_diff(args.repo_root, args.rel_path, args.roots),
                                      diff_json);
      });
  // Uses add_task because the handler needs the host for the cache folder. It runs in two stages:
  // the folder is resolved first, then the returned plan carries the git work to the pool.
  command::add_task<decl::GitWorkingDiffAgainst>(
      table, kTaskFailed,
      [diff_json](const Host& app, const InvokeRequest&,
                  decl::GitWorkingDiffAgainst::Args args) -> Plan {
        auto cache_dir = app.app_cache_dir();
        if (!cache_dir) {
          // Without a cache folder the command is rejected before any git work is planned, under
          // its own code instead of kTaskFailed.
          return Err{command::Rejection(command::CommandError{
              "git_scratch_failed",
              "could not resolve git diff cache directory: " + cache_dir.error()})};
        }
        // The pool runs this closure after the handler's locals may be gone, so it owns the
        // arguments and the folder path. Both are moved in, and cache_dir must not be read again
        // in the handler.
        return command::on_pool(
            [diff_json, args = std::move(args), cache_dir = std::move(*cache_dir)] {
              return command::answer_result(
                  git_working_diff_against(args.repo_root, args.older_path, args.older_sha,
                                           args.rel_path, args.roots, cache_dir),
                  diff_json);
            });
      });
}

void register_pull(command::CommandTable& table) {
  add_pool_task<decl::GitFetch>(table, kTaskFailed, [](const decl::GitFetch::Args& args) {
    // Success has no value to report, so it is answered with null; an error still takes the
    // failure path of answer_result.
    return command::answer_result(git_fetch(args.folder_path, args.roots, kFetchTimeout),
                                  [](Unit) { return Json(nullptr); });
  });
  add_pool_task<decl::GitMergeFf>(table, kTaskFailed, [](const decl::GitMergeFf::Args& args) {
    // The merge works under the same time limit as the fetch, so changing kFetchTimeout affects
    // both commands.
    return command::answer_result(git_merge_ff(args.folder_path, args.roots, kFetchTimeout),
                                  [](Unit) { return Json(nullptr); });
  });
}

}  // namespace

Json to_json(const RepoLocation& location) {
  // Paths as the listing names them: a name that is not UTF-8 stays the page's name for it.
  return Json{{"root", util::path_to_text(location.root)},
              {"rel_path", util::path_to_text(location.rel_path)}};
}

Json to_json(const CommitEntry& entry) {
  // The log is read as bytes so that the path keeps its own; the texts are shown as UTF-8.
  return Json{{"sha", entry.sha},
              {"short_sha", entry.short_sha},
              {"author", util::utf8_lossy(entry.author)},
              {"date", util::utf8_lossy(entry.date)},
              {"subject", util::utf8_lossy(entry.subject)},
              {"path", util::path_to_text(entry.path)}};
}

Json to_json(const FileDiff& diff) {
  // All four keys are present in every answer: an absent empty_blob or previous_sha is sent as
  // null, not left out.
  return Json{{"diff", diff.diff},
              {"empty_blob", optional_text(diff.empty_blob)},
              {"same_bytes_as_previous", diff.same_bytes_as_previous},
              {"previous_sha", optional_text(diff.previous_sha)}};
}

// Every group must be called from here, since a group that is only defined adds nothing to the
// table.
void register_commands(command::CommandTable& table) {
  register_discovery(table);
  register_index_checks(table);
  register_history(table);
  register_diffs(table);
  register_pull(table);
}

}  // namespace tevra::git
