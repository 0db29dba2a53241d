// Change classification: one notifier event of one watched folder becomes at most one
// `FolderChange`, its paths sorted into what the page reloads: tracked documents (`paths`),
// assets (`assetPaths`), subtrees to read again (`directoryPaths`) and directories whose
// listing changed without a tracked document in them (`contentParentPaths`).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/notifier.h"
#include "watch/watch_filter.h"

namespace tevra::watch {

inline constexpr std::string_view kChangeEvent = "fs:change";

// The payload of `fs:change`. Entries are absolute paths as text (invalid UTF-8 replaced by
// U+FFFD) that begin with the canonical watch root.
struct FolderChange {
  std::string folder_id;
  std::string kind;  // "create", "modify", "remove", "other" or "rescan"
  std::vector<std::string> paths;
  std::vector<std::string> asset_paths;
  std::vector<std::string> directory_paths;
  std::vector<std::string> content_parent_paths;

  nlohmann::ordered_json to_json() const;
  friend bool operator==(const FolderChange&, const FolderChange&) = default;
};

// "create", "modify", "remove", or "other" for any, access and other.
std::string_view kind_text(EventKind kind);

// Classifies one event. Runs on the notifier's thread under the watch's batch lock; may ask
// the file system whether a path is a directory and list a parent directory, and updates the
// filter's empty-directory set. Never fails: a failed query counts as "no".
std::optional<FolderChange> convert_notify_event(const NotifyEvent& event, std::string_view root,
                                                 const WatchFilter& filter,
                                                 std::string_view folder_id);

}  // namespace tevra::watch
