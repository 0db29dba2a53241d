#include "fs/move.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/relocation.h"
#include "fs/staging.h"

namespace tevra::fs {
namespace {

// The parent of `from` inside `from_root`, then the parent of `to` inside `to_root`.
Status<> check_both_parents(std::string_view from, std::string_view to, std::string_view from_root,
                            std::string_view to_root) {
  if (auto inside = check_parent_inside_tracked_root(from, from_root); !inside) return inside;
  return check_parent_inside_tracked_root(to, to_root);
}

// A root holding a NUL is refused like a path, before any test touches the disk.
Status<> check_roots_text(std::string_view from_root, std::string_view to_root) {
  if (auto refused = check_no_nul(from_root); !refused) return refused;
  return check_no_nul(to_root);
}

}  // namespace

Result<double> move_file(std::string_view from, std::string_view to, std::string_view from_root,
                         std::string_view to_root) {
  // A save or read of the source waits until the move has answered.
  std::unique_lock lock(path_lock_for(from));
  if (auto guard = check_path_text(from); !guard) return Err{std::move(guard).error()};
  if (auto guard = check_path_text(to); !guard) return Err{std::move(guard).error()};
  if (auto roots = check_roots_text(from_root, to_root); !roots) {
    return Err{std::move(roots).error()};
  }
  if (from == to) return err(std::string(kMoveTargetIsSource));

  auto kind = entry_kind(from, false);
  if (!kind) return err(io_error_text(kind.error()));
  // Folders and links have commands or meanings of their own; pipes and devices are no notes.
  if (*kind != EntryKind::regular) return err(std::string(kMoveSourceNotRegular));

  if (auto inside = check_both_parents(from, to, from_root, to_root); !inside) {
    return Err{std::move(inside).error()};
  }
  if (entry_kind(to, false)) return err(std::string(kFileAlreadyExists));
  if (auto moved = rename_without_replace(from, to, kFileAlreadyExists); !moved) {
    return Err{std::move(moved).error()};
  }
  // An interrupted save of the old path may have left its staging file behind.
  (void)remove_staging_orphan(from);
  return modification_time_answer(to);
}

Status<> move_dir(std::string_view from, std::string_view to, std::string_view from_root,
                  std::string_view to_root) {
  if (auto guard = check_path_text(from); !guard) return guard;
  if (auto guard = check_path_text(to); !guard) return guard;
  if (auto roots = check_roots_text(from_root, to_root); !roots) return roots;
  if (from == to) return err(std::string(kMoveTargetIsSource));

  auto kind = entry_kind(from, false);
  if (!kind) return err(io_error_text(kind.error()));
  if (*kind != EntryKind::directory) return err(std::string(kMoveSourceNotDirectory));

  if (auto inside = check_both_parents(from, to, from_root, to_root); !inside) return inside;

  // Judged on canonical paths when both exist; otherwise the system's rename decides.
  const auto target_parent = parent_path(to);
  auto canonical_from = canonicalize(from);
  const Result<std::string, int> canonical_target_parent =
      target_parent ? canonicalize(*target_parent) : Result<std::string, int>(Err{ENOENT});
  if (canonical_from && canonical_target_parent &&
      is_inside(*canonical_target_parent, *canonical_from)) {
    return err(std::string(kMoveIntoDescendant));
  }

  if (entry_kind(to, false)) return err(std::string(kDirectoryAlreadyExists));
  return rename_without_replace(from, to, kDirectoryAlreadyExists);
}

}  // namespace tevra::fs
