// A file's history: the commits that changed it, newest first, followed across renames, each
// with the path the file had in that commit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/error.h"
#include "git/paths.h"

namespace tevra::git {

struct CommitEntry {
  std::string sha;
  std::string short_sha;
  std::string author;
  std::string date;  // strict ISO 8601, as git's %aI writes it
  std::string subject;
  std::string path;  // the file's repository-relative path in this commit
};

struct CommitPath {
  std::string sha;
  std::string path;
};

// The per-commit paths of a file's history, newest first. A rename or copy from an empty file
// ends the history there: that commit is the boundary.
struct FilePaths {
  std::vector<CommitPath> entries;
  std::optional<std::string> boundary;
};

GitResult<std::vector<CommitEntry>> git_file_log(std::string_view repo_root, std::string_view rel,
                                                 const Roots& roots);

// None when git log exits non-zero.
GitResult<std::optional<FilePaths>> log_file_paths(std::string_view repo_root, std::string_view rel,
                                                   std::optional<std::string_view> start,
                                                   std::optional<unsigned> limit);

// The object id of the empty blob in this repository (cached per repository), or none.
std::optional<std::string> empty_blob_id(std::string_view repo_root);

// Parses the output of `log --follow -z --raw --no-abbrev --format=%H`.
FilePaths parse_file_paths(std::string_view output, const std::optional<std::string>& empty_blob);

// Parses the output of `log --follow -z --raw --no-abbrev` with the five-line commit format:
// each commit with the path its raw entries give (rel when none), up to the boundary.
std::vector<CommitEntry> parse_file_log(std::string_view output, std::string_view rel,
                                        const std::optional<std::string>& empty_blob);

// Parses the output of `log --follow -z` with the five-line commit format; `paths` gives each
// commit's path (rel when missing) and the boundary after which nothing is listed.
std::vector<CommitEntry> parse_commit_log(std::string_view output, std::string_view rel,
                                          const FilePaths& paths);

}  // namespace tevra::git
