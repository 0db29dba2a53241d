/*
 * Sorts the paths of one notifier event by name, event kind and filter, and asks the disk only
 * where those leave a doubt. convert_notify_event first lets treated_as_directory judge each path,
 * then files it as document or asset. A path that fits neither, or is ignored or excluded, goes to
 * the empty-directory parent step if the event is structural. The closing step follows once all
 * paths are through, and an event that yields no entry gives no change.
 */
#include "watch/classify.h"

#include <sys/stat.h>

#include "util/path_text.h"
#include "watch/empty_dirs.h"

namespace tevra::watch {
namespace {

// A dot in any position counts, so ".config" is dotted just as "v1.2" is.
bool has_dot(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

// Symbolic links are not followed, as the scan does not follow them either.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path relative to the root for the ignore test; a path outside the root is taken whole.
std::string relative_for_ignore(std::string_view path, std::string_view root) {
  auto relative = filter::relative_to(path, root);
  return relative ? std::move(*relative) : std::string(path);
}

bool ignored_or_excluded(std::string_view path, std::string_view root, const WatchFilter& filter) {
  return filter::is_in_ignored_dir(relative_for_ignore(path, root), filter) ||
         filter::matches_excluded_path(path, root, filter);
}

bool is_create_or_remove(const NotifyEvent& event) {
  return event.kind == EventKind::create || event.kind == EventKind::remove;
}

// Judges mostly from the event and the name, since a removed or renamed path may no longer be
// there to look at. The answer matters twice: a directory skips the extension tests and is listed
// for reading again.
bool treated_as_directory(const NotifyEvent& event, const std::string& path,
                          const std::optional<std::string>& last, std::string_view root,
                          const WatchFilter& filter) {
  if (is_create_or_remove(event)) {
    switch (event.sub_kind) {
      case SubKind::folder:
        return true;
      case SubKind::file:
      case SubKind::other:
        return false;
      case SubKind::any:
        if (!last) return false;
        if (!has_dot(*last)) return true;
        // A dotted name may still be a folder ("v1.2"); only a new one is worth a look, and
        // only when nothing else already settles it.
        if (event.kind == EventKind::create && !filter::is_tracked_file_name(*last, filter) &&
            !ignored_or_excluded(path, root, filter)) {
          return is_directory(path);
        }
        return false;
    }
  }
  // These events do not say what the path is, so a name without an asset extension counts as a
  // directory. A renamed document therefore lands in both directory_paths and paths.
  if (event.kind == EventKind::any || (event.kind == EventKind::modify && event.rename)) {
    return last && !filter::has_asset_extension(*last, filter);
  }
  return false;
}

}  // namespace

std::string_view kind_text(EventKind kind) {
  switch (kind) {
    case EventKind::create:
      return "create";
    case EventKind::modify:
      return "modify";
    case EventKind::remove:
      return "remove";
    case EventKind::any:
    case EventKind::access:
    case EventKind::other:
      break;
  }
  return "other";
}

nlohmann::ordered_json FolderChange::to_json() const {
  // Every key is written in this order, and a list without entries becomes an empty array rather
  // than being left out.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["folderId"] = folder_id;
  out["kind"] = kind;
  out["paths"] = paths;
  out["assetPaths"] = asset_paths;
  out["directoryPaths"] = directory_paths;
  out["contentParentPaths"] = content_parent_paths;
  return out;
}

std::optional<FolderChange> convert_notify_event(const NotifyEvent& event, std::string_view root,
                                                 const WatchFilter& filter,
                                                 std::string_view folder_id) {
  FolderChange change;
  change.folder_id = std::string(folder_id);
  // A rescan carries no paths and skips the empty-directory steps; its four lists stay empty.
  if (event.rescan) {
    change.kind = "rescan";
    return change;
  }
  change.kind = std::string(kind_text(event.kind));

  // True for events that can change a directory's listing. A plain modify is not structural, so it
  // leaves the empty-directory set alone.
  const bool structural = event.kind == EventKind::any || is_create_or_remove(event) ||
                          (event.kind == EventKind::modify && event.rename);
  ParentStepEvent parent_event;
  parent_event.remove = event.kind == EventKind::remove;
  parent_event.folder_shaped = event.kind == EventKind::any ||
                               (is_create_or_remove(event) && event.sub_kind == SubKind::folder) ||
                               (event.kind == EventKind::modify && event.rename);
  parent_event.unspecified_remove =
      event.kind == EventKind::remove && event.sub_kind == SubKind::any;

  for (const std::string& path : event.paths) {
    const std::optional<std::string> last = filter::last_path_component(path);
    if (last && filter::is_os_junk_name(*last)) continue;
    const bool directory = treated_as_directory(event, path, last, root, filter);

    if (last) {
      bool document = true;
      bool asset = false;
      // Without tracked extensions every name is a document. If "md" is tracked and "png" is an
      // asset extension, "a.md" and the dotless "LICENSE" are documents, "a.png" is an asset and
      // "a.tmp" is neither.
      if (!directory && !filter.tracked_extensions.empty() &&
          !filter::is_tracked_file_name(*last, filter)) {
        document = !has_dot(*last);
        asset = !document && filter::has_asset_extension(*last, filter);
      }
      if ((document || asset) && !ignored_or_excluded(path, root, filter)) {
        std::string text = util::path_to_text(path);
        if (document) {
          if (directory) change.directory_paths.push_back(text);
          change.paths.push_back(std::move(text));
        } else {
          // Creating, removing or renaming an asset also lists its own path in directory_paths; a
          // plain modify lists it in asset_paths alone.
          if (structural) change.directory_paths.push_back(text);
          change.asset_paths.push_back(std::move(text));
        }
        continue;
      }
    }
    if (structural) {
      empty_dir_parent_step(path, root, filter, parent_event, change.content_parent_paths);
    }
  }
  // Must wait for the whole loop: it removes the parents of all paths, and the parent step relies
  // on finding a parent still in the set to know that it was empty.
  if (structural) empty_dir_closing_step(event.paths, filter);

  // The kind alone is not worth a change. The set may have been updated by now even when nothing
  // is returned.
  if (change.paths.empty() && change.asset_paths.empty() && change.directory_paths.empty() &&
      change.content_parent_paths.empty()) {
    return std::nullopt;
  }
  return change;
}

}  // namespace tevra::watch
