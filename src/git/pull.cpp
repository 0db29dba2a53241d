/*
 * Brings a branch up to date in two separate calls, a fetch and then a fast-forward merge with the
 * upstream. Both first run the same preflight, which finds the repository and requires a current
 * branch with an upstream. A git command that can't be run passes its own error on; a fetch or
 * merge that runs and fails is sorted into a pull error type, mostly by phrases in its error
 * output.
 */
#include "git/pull.h"

#include <unicode/unistr.h>

#include <span>

#include "git/runner.h"
#include "util/utf8.h"

namespace tevra::git {
namespace {

// Entries must be in lower case, because they are searched for in text that lower_case_text has
// already lowered; a capital letter here would never match.
constexpr std::string_view kCredentialTexts[] = {
    "could not read username for",
    "could not read password for",
    "terminal prompts disabled",
    "authentication failed for",
    "permission denied (publickey",
    "permission denied (password",
    "permission denied (keyboard-interactive",
    "host key verification failed",
    "http basic: access denied",
    "requested url returned error: 401",
    "requested url returned error: 403",
};

constexpr std::string_view kNetworkTexts[] = {
    "could not resolve host", "connection refused",     "connection timed out",
    "operation timed out",    "network is unreachable", "failed to connect to",
    "unable to access 'http",
};

// Turns off the ways a credential question could be put to a user: git's terminal prompt, the
// askpass programs of git and ssh, and the credential manager's windows. The program "false" exits
// with failure and gives no answer, so git fails instead of waiting.
GitRunOptions no_prompt_options(std::chrono::nanoseconds timeout) {
  return GitRunOptions{timeout,
                       {{"GIT_TERMINAL_PROMPT", "0"},
                        {"GIT_ASKPASS", "false"},
                        {"SSH_ASKPASS", "false"},
                        {"SSH_ASKPASS_REQUIRE", "never"},
                        {"GCM_INTERACTIVE", "never"}},
                       true};
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  for (const auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Invalid UTF-8 is replaced before ICU decodes the text, so stray bytes in git's output don't stop
// the search for phrases around them.
std::string lower_case_text(std::string_view bytes) {
  const std::string decoded = util::utf8_lossy(bytes);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(decoded);
  text.toLower();
  std::string lowered;
  text.toUTF8String(lowered);
  return lowered;
}

CommandError classify_fetch_failure(std::string_view standard_error) {
  const std::string text = lower_case_text(standard_error);
  // Credentials come first because one message can match both lists: an HTTP 403 is reported as
  // "unable to access 'http" and "requested url returned error: 403" together, and would otherwise
  // count as a network failure.
  if (contains_any(text, kCredentialTexts)) {
    return command_error("pull_auth_failed", "the remote refused the credentials this app can use");
  }
  if (contains_any(text, kNetworkTexts)) {
    return command_error("pull_network", "the remote could not be reached");
  }
  return command_error("pull_failed", "git could not fetch from the remote");
}

CommandError classify_merge_failure(std::string_view standard_error) {
  const std::string text = lower_case_text(standard_error);
  // Git uses this phrase both for changed tracked files and for untracked files that stand in the
  // way of the merge.
  if (text.find("would be overwritten") != std::string::npos) {
    return command_error("pull_local_changes", "the pull would overwrite local changes");
  }
  if (text.find("aborted by") != std::string::npos && text.find("hook") != std::string::npos) {
    return command_error("pull_hook_failed", "a repository hook stopped the update");
  }
  return command_error("pull_failed", "git could not fast-forward the branch");
}

GitResult<std::string> check_pull_preflight(std::string_view folder_path, const Roots& roots) {
  auto found = git_folder_repo_root(folder_path, roots);
  if (!found) return Err{std::move(found).error()};
  if (!*found) return fail("pull_not_a_repository", "the folder is not inside a git repository");
  std::string root = std::move(**found);

  auto branch = run_git({"-C", root, "symbolic-ref", "-q", "HEAD"}, kDefaultGitRunOptions);
  if (!branch) return Err{std::move(branch).error()};
  if (!branch->success) {
    // With -q, symbolic-ref exits with 1 when HEAD is not a symbolic ref, that is, detached. Other
    // codes mean that HEAD could not be read.
    if (branch->code == 1) {
      return fail("pull_detached_head", "HEAD is detached, so there is no branch to update");
    }
    return fail("pull_failed", "git could not read the current branch");
  }
  // Only the success matters and the printed name is dropped: "@{u}" fails to resolve when the
  // branch has no upstream, and git_merge_ff relies on it.
  auto upstream =
      run_git({"-C", root, "rev-parse", "--symbolic-full-name", "@{u}"}, kDefaultGitRunOptions);
  if (!upstream) return Err{std::move(upstream).error()};
  if (!upstream->success) {
    return fail("pull_no_upstream", "the current branch has no upstream to pull from");
  }
  return root;
}

GitStatus git_fetch(std::string_view folder_path, const Roots& roots,
                    std::chrono::nanoseconds timeout) {
  auto root = check_pull_preflight(folder_path, roots);
  if (!root) return Err{std::move(root).error()};
  auto fetched =
      run_git({"-C", *root, "fetch", "--no-recurse-submodules"}, no_prompt_options(timeout));
  if (!fetched) return Err{std::move(fetched).error()};
  if (fetched->success) return passed();
  warn("pull: fetch failed");
  // The error carries a fixed message chosen by type; git's own output is used to choose it but
  // isn't included.
  return Err{classify_fetch_failure(fetched->standard_error)};
}

// Merges what the last fetch stored and doesn't contact the remote, so git_fetch has to run first
// to bring in new commits. The flags override the user's settings: no stashing of local changes,
// no squash, and ignored files in the way stop the merge instead of being overwritten.
GitStatus git_merge_ff(std::string_view folder_path, const Roots& roots,
                       std::chrono::nanoseconds timeout) {
  auto root = check_pull_preflight(folder_path, roots);
  if (!root) return Err{std::move(root).error()};
  // Bounded like the fetch: a hook that waits forever must not hold the command for ever.
  auto merged = run_git({"-C", *root, "merge", "--ff-only", "--no-autostash", "--no-squash",
                         "--no-overwrite-ignore", "@{u}"},
                        no_prompt_options(timeout));
  if (!merged) return Err{std::move(merged).error()};
  if (merged->success) return passed();
  warn("pull: fast-forward refused");
  // Asked only after a failed merge. Exit code 1 says HEAD is not an ancestor of the upstream, so
  // both sides have commits of their own; a branch that is merely ahead would have merged as
  // already up to date. If this check itself fails, the merge's error output decides.
  auto ancestry =
      run_git({"-C", *root, "merge-base", "--is-ancestor", "HEAD", "@{u}"}, kDefaultGitRunOptions);
  if (ancestry && !ancestry->success && ancestry->code == 1) {
    return fail("pull_diverged", "the branch has local commits the remote does not have");
  }
  return Err{classify_merge_failure(merged->standard_error)};
}

}  // namespace tevra::git
