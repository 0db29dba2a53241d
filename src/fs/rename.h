// Renaming a file or a folder in place (the new name in the same folder).
//
//   rename_file(from, to)        files only (a folder is refused: folders go through
//                                rename_dir, which protects the tracked folder itself); holds
//                                the exclusive lock of `from` for the whole body; answers the
//                                modification time of the file under its new name
//   rename_dir(from, to, root)   no lock; never renames the tracked folder itself, and the new
//                                name must stay inside it
//
// Tests run in a fixed order and the first failing one answers; the rename itself never
// replaces anything (relocation.h).
#pragma once

#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kRenameNoFileName = "rename rejected: target has no file name";
inline constexpr std::string_view kRenameTargetIsSource = "rename rejected: target is the source";
inline constexpr std::string_view kRenameSourceIsDirectory =
    "rename rejected: source is a directory";
inline constexpr std::string_view kRenameSourceNotDirectory =
    "rename rejected: source is not a directory";
inline constexpr std::string_view kRenameTrackedRoot =
    "rename rejected: the tracked root itself cannot be renamed";

Result<double> rename_file(std::string_view from, std::string_view to);

Status<> rename_dir(std::string_view from, std::string_view to, std::string_view root);

}  // namespace tevra::fs
