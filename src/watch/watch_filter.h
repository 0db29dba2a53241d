// A watch's filter: the path filter it shares with the scan, the empty directories the page
// named, and the watch's own set of known empty directories, which changes as the folder does.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "filter/path_filter.h"
#include "util/result.h"

namespace tevra::watch {

using filter::PathFilter;

// The watch's known empty directories, shared between its filter and its registry entry.
struct EmptyDirSet {
  std::mutex mutex;
  std::set<std::string> members;  // guarded by mutex
  bool poisoned = false;          // guarded by mutex
};

struct WatchFilter : PathFilter {
  std::vector<std::string> empty_dirs;
  std::shared_ptr<EmptyDirSet> empty_dir_set = std::make_shared<EmptyDirSet>();
};

// Reads the watch's filter argument (a JSON object or array) into a filter whose exclusions are
// not compiled yet.
Result<WatchFilter> read_watch_filter_config(const nlohmann::json& value);

}  // namespace tevra::watch
