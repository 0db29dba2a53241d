// Moving a file or a folder within one tracked folder or from one to another.
//
//   move_file(from, to, from_root, to_root)  holds the exclusive lock of `from` for the whole
//                                            body; answers the modification time of the file
//                                            at `to` (milliseconds since the epoch)
//   move_dir(from, to, from_root, to_root)   takes no lock; refuses a move into the folder's
//                                            own descendant
//
// Both test in a fixed order, the first failing test answering with a plain text, and end in
// one rename that never replaces (relocation.h): an existing target answers "file already
// exists" or "directory already exists", also when it appeared after the test. A refusal
// leaves the disk untouched. move_file can fail after the rename, when the final stat of `to`
// fails; the file has then moved.
#pragma once

#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kMoveTargetIsSource = "move rejected: target is the source";
inline constexpr std::string_view kMoveSourceNotRegular =
    "move rejected: source is not a regular file";
inline constexpr std::string_view kMoveSourceNotDirectory =
    "move rejected: source is not a directory";
inline constexpr std::string_view kMoveIntoDescendant =
    "move rejected: cannot move a folder into its own descendant";

Result<double> move_file(std::string_view from, std::string_view to, std::string_view from_root,
                         std::string_view to_root);

Status<> move_dir(std::string_view from, std::string_view to, std::string_view from_root,
                  std::string_view to_root);

}  // namespace tevra::fs
