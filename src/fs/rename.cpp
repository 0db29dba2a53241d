#include "fs/rename.h"

#include <mutex>
#include <string>

#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/relocation.h"
#include "fs/staging.h"

namespace tevra::fs {
namespace {

// The tests both renames open with: the guards, the same folder, a name, a change.
Status<> check_rename_texts(std::string_view from, std::string_view to) {
  if (auto guard = check_path_text(from); !guard) return guard;
  if (auto guard = check_path_text(to); !guard) return guard;
  if (auto same = check_same_directory(from, to); !same) return same;
  if (!file_name(to)) return err(std::string(kRenameNoFileName));
  if (from == to) return err(std::string(kRenameTargetIsSource));
  return ok_status();
}

}  // namespace

Result<double> rename_file(std::string_view from, std::string_view to) {
  std::unique_lock lock(path_lock_for(from));
  if (auto texts = check_rename_texts(from, to); !texts) return Err{std::move(texts).error()};
  // A folder renamed here would pass no tracked-folder test at all, the tracked folder itself
  // included; a link or any other entry is renamed as the entry it is.
  auto kind = entry_kind(from, false);
  if (!kind) return err(io_error_text(kind.error()));
  if (*kind == EntryKind::directory) return err(std::string(kRenameSourceIsDirectory));

  if (entry_kind(to, false)) return err(std::string(kFileAlreadyExists));
  if (auto renamed = rename_without_replace(from, to, kFileAlreadyExists); !renamed) {
    return Err{std::move(renamed).error()};
  }
  (void)remove_staging_orphan(from);
  return modification_time_answer(to);
}

Status<> rename_dir(std::string_view from, std::string_view to, std::string_view root) {
  if (auto texts = check_rename_texts(from, to); !texts) return texts;
  if (auto refused = check_no_nul(root); !refused) return refused;

  auto kind = entry_kind(from, true);
  if (!kind) return err(io_error_text(kind.error()));
  if (*kind != EntryKind::directory) return err(std::string(kRenameSourceNotDirectory));

  auto canonical_root = canonicalize(root);
  if (!canonical_root) return err(root_unresolved_error_text(canonical_root.error()));
  auto canonical_from = canonicalize(from);
  if (!canonical_from) return err(io_error_text(canonical_from.error()));
  if (same_path(*canonical_from, *canonical_root)) return err(std::string(kRenameTrackedRoot));
  if (auto inside = check_inside_tracked_root(to, root); !inside) return inside;

  if (entry_kind(to, false)) return err(std::string(kDirectoryAlreadyExists));
  return rename_without_replace(from, to, kDirectoryAlreadyExists);
}

}  // namespace tevra::fs
