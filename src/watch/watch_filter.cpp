/*
 * Turns the JSON filter argument of a watch into a WatchFilter by opening it as a record, reading
 * eight string lists through two small lambdas, and returning the first error met instead of a
 * partly filled filter.
 */
#include "watch/watch_filter.h"

#include "util/json_read.h"
#include "util/path_text.h"

namespace tevra::watch {

Result<WatchFilter> read_watch_filter_config(const nlohmann::json& value) {
  auto record = json_read::Record::open(
      value, "WatchFilterConfig",
      {"ignoredDirs", "ignoredDirPaths", "trackedExtensions", "excludedSuffixes",
       "dottedExcludedExtensions", "excludedPaths", "assetExtensions", "emptyDirs"});
  if (!record) return Err{std::move(record).error()};
  WatchFilter filter;
  // Assigns the target only after a successful read, so a failed list leaves its field empty.
  const auto required = [&record](std::string_view name, std::vector<std::string>& into) {
    auto list = record->required(name, json_read::string_list);
    if (!list) return Status<>(Err{std::move(list).error()});
    into = std::move(*list);
    return ok_status();
  };
  // Optional lists default to empty when absent; a null is still the wrong type.
  const auto optional = [&record](std::string_view name, std::vector<std::string>& into,
                                  auto reader) {
    auto list = record->optional(name, reader, std::vector<std::string>{}, false);
    if (!list) return Status<>(Err{std::move(list).error()});
    into = std::move(*list);
    return ok_status();
  };
  // The braced list is evaluated in full, left to right, before the loop body runs: if ignoredDirs
  // and excludedPaths are both bad, both are read but the ignoredDirs error is returned.
  for (auto status : {required("ignoredDirs", filter.ignored_dirs),
                      required("ignoredDirPaths", filter.ignored_dir_paths),
                      required("trackedExtensions", filter.tracked_extensions),
                      required("excludedSuffixes", filter.excluded_suffixes),
                      required("dottedExcludedExtensions", filter.dotted_excluded_extensions),
                      optional("excludedPaths", filter.excluded_paths, json_read::string_list),
                      optional("assetExtensions", filter.asset_extensions, json_read::string_list),
                      // Folders, named like the listing names them: read back into their bytes.
                      optional("emptyDirs", filter.empty_dirs, util::read_path_list)}) {
    if (!status) return Err{std::move(status).error()};
  }
  if (auto finished = record->finish(); !finished) return Err{std::move(finished).error()};
  // The set behind empty_dir_set is still empty here; watch_folder fills it from empty_dirs once
  // the root is canonical.
  return filter;
}

}  // namespace tevra::watch
