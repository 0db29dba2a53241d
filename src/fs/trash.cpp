/*
 * Checks a path and what kind of entry it names, then hands the item to the platform's Trash. A
 * refused check returns before anything moves, and after a note has left, its leftover staging
 * files are removed.
 */
#include "fs/trash.h"

#include <mutex>
#include <string>

#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/relocation.h"
#include "fs/staging.h"
#include "platform/trash.h"

namespace tevra::fs {

Status<> trash_file(std::string_view path) {
  if (auto guard = check_path_text(path); !guard) return guard;
  auto kind = entry_kind(path, true);
  if (!kind) return err(io_error_text(kind.error()));
  if (*kind == EntryKind::directory) return err(std::string(kTrashFileIsDirectory));

  // A failed move returns here, so the staging files of a note that did not leave are not touched.
  if (auto trashed = platform::move_to_trash(path); !trashed) return trashed;

  std::unique_lock lock(path_lock_for(path));
  (void)remove_staging_orphan(path);
  // The note is already in the Trash, so a failed cleanup is dropped rather than reported as a
  // failed trash.
  return ok_status();
}

Status<> trash_dir(std::string_view path, std::string_view root) {
  if (auto guard = check_path_text(path); !guard) return guard;
  if (auto refused = check_no_nul(root); !refused) return refused;
  auto kind = entry_kind(path, true);
  if (!kind) return err(io_error_text(kind.error()));
  if (*kind != EntryKind::directory) return err(std::string(kTrashDirNotDirectory));

  auto canonical_root = canonicalize(root);
  if (!canonical_root) return err(root_unresolved_error_text(canonical_root.error()));
  auto canonical_path = canonicalize(path);
  if (!canonical_path) return err(io_error_text(canonical_path.error()));
  // Tested apart from is_inside so that the tracked folder gets its own refusal text.
  if (same_path(*canonical_path, *canonical_root)) return err(std::string(kTrashTrackedRoot));
  if (!is_inside(*canonical_path, *canonical_root)) return err(escapes_root_error_text());

  return platform::move_to_trash(path);
}

}  // namespace tevra::fs
