// What moves and renames share: the rename that never replaces, the kind of a directory entry,
// and the answer of a file that arrived at its new place.
//
//   rename_without_replace(from, to, exists)  one rename by the system (no copy, so another
//                                             volume fails with EXDEV's text); an existing
//                                             target, also one that appeared a moment ago,
//                                             answers `exists`
//   entry_kind(path, follow)                  what an entry is, with or without following a
//                                             final symbolic link
//   modification_time_answer(path)            the file's modification time in milliseconds
//
// Nothing here takes a lock; the commands (move.h, rename.h) say which one they hold.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

inline constexpr std::string_view kMoveNulRejected =
    "move rejected: path contains an interior NUL byte";
inline constexpr std::string_view kDirectoryAlreadyExists = "directory already exists";

// renameat2(RENAME_NOREPLACE). A file system that lacks the flag (NFS, some FUSE servers) gets
// an equivalent that still never replaces anything: a hard link and unlink for files, and for
// folders (or files where hard links are refused) a placeholder that claims the name first.
Status<> rename_without_replace(std::string_view from, std::string_view to,
                                std::string_view exists_message);

enum class EntryKind { regular, directory, link, other };

// The errno of a failed lstat (follow = false) or stat (follow = true).
Result<EntryKind, int> entry_kind(std::string_view path, bool follow);

// stat(path): its modification time as whole milliseconds since the epoch, or the OS error text.
Result<double> modification_time_answer(std::string_view path);

// The same-directory test of renames: the parents of both paths, compared component by
// component (two absent parents are equal); the refusal spells each parent as Some("...") or
// None.
Status<> check_same_directory(std::string_view from, std::string_view to);

namespace detail {
// The non-replacing rename without RENAME_NOREPLACE. `use_hard_link` false skips the hard-link
// form for files. Answers 0, or the errno of the failure (EEXIST for an existing target).
int rename_by_claiming_target(const std::string& from, const std::string& to, bool use_hard_link);
}  // namespace detail

}  // namespace tevra::fs
