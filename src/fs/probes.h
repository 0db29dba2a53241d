// The small questions the page asks about single paths: does a file, a folder or anything
// exist here, what is this path's canonical form, are these recorded paths still the exact
// canonical paths of existing files, and what does this folder hold. None takes a tracked root
// or a path lock, and none changes anything on disk.
//
// Existence follows links: a link whose target is missing does not exist. "Not found" (a
// missing entry, or a file where a folder was expected on the way) answers false; any other
// failure is reported with its OS error text. Paths with NUL or ".." are refused first.
//
// A file is a regular file (or a link to one): a named pipe, socket or device is neither file
// nor folder, since reading refuses it and the page would show a note that never opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kNotCanonicalizable = "path could not be canonicalized";

// The path exists and is a regular file.
Result<bool> file_exists(std::string_view path);
// The path exists and is a folder.
Result<bool> dir_exists(std::string_view path);
// Anything exists at the path; every failure, and a refused path, answers false.
bool path_exists(std::string_view path);

// The canonical form allowing a missing tail (path_guard.h), as text.
Result<std::string> canonical_path_text(std::string_view path);

// Per path: the file exists and the path is already its exact canonical form (compared in
// comparable form). The first path whose check fails fails the whole call.
Result<std::vector<bool>> canonical_files_present(const std::vector<std::string>& paths);

struct DirEntryInfo {
  std::string name;  // invalid UTF-8 replaced by U+FFFD
  bool is_dir = false;
  bool is_file = false;                  // a regular file (a link is neither)
  std::optional<std::int64_t> mtime_ms;  // files only
  // Files only: what tells the file again after a rename or a move on its disk.
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> inode;
};

// The folder's entries in the system's order, staging files of the careful save left out.
Result<std::vector<DirEntryInfo>> read_dir(std::string_view path);

}  // namespace tevra::fs
