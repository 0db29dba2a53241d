// Sending a note or a folder to the Trash (platform/trash.h), never deleting it.
//
//   trash_file(path)        anything but a folder; after it left, the staging files that
//                           interrupted saves of `path` left behind are cleaned up under the
//                           path's exclusive lock (taken only then)
//   trash_dir(path, root)   a folder inside the tracked folder, never the tracked folder
//                           itself; judged on canonical paths, so a link inside the folder
//                           that leads outside it is refused. No lock.
//
// The item goes to the Trash as the page named it, not in its canonical form.
#pragma once

#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kTrashFileIsDirectory =
    "trash rejected: only regular files may be moved to the Trash";
inline constexpr std::string_view kTrashDirNotDirectory =
    "trash rejected: only a directory may be trashed with fs_trash_dir";
inline constexpr std::string_view kTrashTrackedRoot =
    "trash rejected: the tracked root itself cannot be trashed";

Status<> trash_file(std::string_view path);

Status<> trash_dir(std::string_view path, std::string_view root);

}  // namespace tevra::fs
