// Checks of a repository's index: a cheap version of the index file (no git process), and
// whether a renamed or moved file still holds what the index records for its old path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/error.h"
#include "git/paths.h"

namespace tevra::git {

// "<modification time in nanoseconds>:<size in bytes>" of the index file, or none.
std::optional<std::string> git_index_version(std::string_view repo_root);

// Whether the file at new_path holds exactly the content the index records for old_path; every
// doubt answers false. last_modified is the new file's time in milliseconds as the page saw it.
GitResult<bool> git_index_matches_file(std::string_view old_path, std::string_view new_path,
                                       const Roots& roots, double last_modified);

// No attribute on rel that could make the raw bytes differ from what git stores.
GitResult<bool> attributes_allow_raw_compare(std::string_view repo_root, std::string_view rel);

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace tevra::git
