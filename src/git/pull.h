// Pulling a tracked folder's repository in two steps that the page runs in order: fetch from
// the upstream, then move the current branch forward to it, and only forward. git never
// prompts; its failures become the error codes the page turns into messages.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "git/error.h"
#include "git/paths.h"

namespace tevra::git {

inline constexpr std::chrono::seconds kFetchTimeout(120);

// The repository root of a folder whose current branch has an upstream.
GitResult<std::string> check_pull_preflight(std::string_view folder_path, const Roots& roots);

GitStatus git_fetch(std::string_view folder_path, const Roots& roots,
                    std::chrono::nanoseconds timeout = kFetchTimeout);
GitStatus git_merge_ff(std::string_view folder_path, const Roots& roots,
                       std::chrono::nanoseconds timeout = kFetchTimeout);

// The error of a failed fetch, from git's standard error.
CommandError classify_fetch_failure(std::string_view standard_error);

// The error of a refused fast-forward that is not a divergence, from git's standard error.
CommandError classify_merge_failure(std::string_view standard_error);

// Unicode lower case of lossily decoded bytes.
std::string lower_case_text(std::string_view bytes);

}  // namespace tevra::git
