// The watch's known empty directories: the directories that the page shows as empty because
// they hold no tracked document. The page sends them root-relative; the watch keeps them as
// absolute paths in its `EmptyDirSet` and, while it classifies a structural change, reports a
// directory whose listing changed in `contentParentPaths` and takes the directories it touched
// out of the set. The watch never adds members itself: the page sends its whole list again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "watch/watch_filter.h"

namespace tevra::watch {

inline constexpr std::string_view kEmptyDirNotRelative = "empty directory must be root relative";
inline constexpr std::string_view kEmptyDirStatePoisoned = "empty directory state poisoned";

// The comparison key of a path: its components (split at "/", "." and empty ones dropped)
// joined with "/", with a leading "/" when the path is absolute. Members of the set are keys.
std::string directory_key(std::string_view path);

// The members for the page's root-relative entries: each entry split at "/" and "\" and joined
// onto the canonical root ("" is the root itself). Fails on the first entry with a ".."
// component or with a root or share prefix ("C:x" is an ordinary name here); the caller then
// changes nothing.
Result<std::vector<std::string>> collect_empty_dirs(const std::vector<std::string>& entries,
                                                    std::string_view root);

// Holds a set's lock; a failure that unwinds through the holder poisons the set for good.
class EmptyDirLock {
 public:
  explicit EmptyDirLock(EmptyDirSet& set);
  ~EmptyDirLock();
  EmptyDirLock(const EmptyDirLock&) = delete;
  EmptyDirLock& operator=(const EmptyDirLock&) = delete;

  bool poisoned() const { return set_.poisoned; }
  std::set<std::string>& members() { return set_.members; }

 private:
  EmptyDirSet& set_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// Replaces the whole set; fails with "empty directory state poisoned".
Status<> replace_empty_dirs(EmptyDirSet& set, std::vector<std::string> members);

// True when the directory holds nothing but operating-system clutter; false when it cannot be
// read to its end. None when it cannot be opened at all.
std::optional<bool> is_effectively_empty_dir(const std::string& path);

// What the parent step needs to know about the event it works for.
struct ParentStepEvent {
  bool remove = false;              // a remove event
  bool folder_shaped = false;       // any; create or remove of a folder; a rename
  bool unspecified_remove = false;  // a remove whose sub-kind is any
};

// The parent step for one unsorted path of a structural event: may append the path's parent
// directory (as text) to `content_parent_paths`. Takes the set's lock briefly; reads the disk
// only after releasing it.
void empty_dir_parent_step(std::string_view path, std::string_view root, const WatchFilter& filter,
                           const ParentStepEvent& event,
                           std::vector<std::string>& content_parent_paths);

// The closing step after all paths of a structural event: the parents of its paths leave the
// set.
void empty_dir_closing_step(const std::vector<std::string>& paths, const WatchFilter& filter);

}  // namespace tevra::watch
