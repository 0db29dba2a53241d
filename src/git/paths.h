// Repository discovery and the path guards that every git command applies to what the page
// sends, before git is started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/error.h"

namespace tevra::git {

using Roots = std::vector<std::string>;

// A file inside its repository: the canonical top-level folder and the file's path in git's
// own spelling ("/"-separated, relative to root).
struct RepoLocation {
  std::string root;
  std::string rel_path;
};

// The system's canonical form of a path (absolute, links resolved), or its error text.
Result<std::filesystem::path> canonicalize(const std::filesystem::path& path);

// Whether `path` lies inside `root` (or is it), compared whole component by component.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// `path` relative to `root`, which contains it.
std::string relative_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical path, when it lies inside one of the roots.
GitResult<std::filesystem::path> resolve_within_roots(const std::filesystem::path& path,
                                                      const Roots& roots);

// A non-empty path relative to a repository without a leading "/" nor a ".." piece.
GitStatus check_repo_relative_path(std::string_view rel);

// The working file repo_root/rel lies inside the roots; a file that no longer exists only
// needs a safe relative path.
GitStatus check_worktree_path(std::string_view repo_root, std::string_view rel, const Roots& roots);

// The repository root that the page names must be that of a tracked folder: it lies inside
// one of the roots or holds one of them (a tracked folder may be a subfolder of a repository).
GitStatus check_repo_root_reach(std::string_view repo_root, const Roots& roots);

CommandError repo_root_unresolved_error(std::string_view os_error);

// The repository location of a file git tracks, or none.
GitResult<std::optional<RepoLocation>> git_repo_root(std::string_view file_path,
                                                     const Roots& roots);

// The top-level folder of the repository that holds a tracked folder, or none.
GitResult<std::optional<std::string>> git_folder_repo_root(std::string_view folder_path,
                                                           const Roots& roots);

}  // namespace tevra::git
