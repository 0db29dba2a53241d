// The one way the git module starts git: found on the PATH, a fixed environment, standard input
// closed, the child in a process group of its own that is killed whole on a time-out, and two
// pipe readers so that git never blocks on a full pipe. It knows nothing about repositories:
// callers pass "-C" and a folder themselves.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/error.h"

namespace tevra::git {

struct GitRunOptions {
  // Counted from the start of polling; none waits as long as git runs.
  std::optional<std::chrono::nanoseconds> timeout;
  // Set for the child before the fixed environment is applied.
  std::vector<std::pair<std::string, std::string>> env;
  // False: standard error is still drained, but dropped.
  bool keep_stderr = false;
};

inline const GitRunOptions kDefaultGitRunOptions{std::chrono::seconds(10), {}, false};

struct GitOutput {
  std::string standard_output;
  std::string standard_error;  // empty unless keep_stderr
  std::optional<int> code;     // none when a signal ended git
  bool success = false;        // exactly when the exit code is 0
};

// Errors: git_spawn_failed ("Could not run git: {}", "Lost track of git: {}") and git_timeout
// ("git did not answer within {}s").
GitResult<GitOutput> run_git(const std::vector<std::string>& args, const GitRunOptions& options);

// Configuration that every call gives git through its environment, on top of the user's own
// and the repository's: a repository's configuration may not start programs while a note's
// history or diff is merely being read.
const std::vector<std::pair<std::string, std::string>>& neutral_git_config();

// The whole environment of the child for these options, from `inherited` ("NAME=value" each).
std::vector<std::string> git_environment(const std::vector<std::string>& inherited,
                                         const GitRunOptions& options);

// What one pipe reader has collected, behind its own lock.
struct PipeBuffer {
  std::mutex mutex;
  std::string bytes;
};

// A copy of the bytes collected so far.
std::string copy_pipe_output(PipeBuffer& buffer);

}  // namespace tevra::git
