// The configuration of a folder scan as the page sends it, and the filter the scan builds from it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "filter/path_filter.h"
#include "util/result.h"

namespace tevra::fs {

// Members in declaration order: the order of the array form and of the configuration text
// that takes part in the fingerprint.
struct ScanTreeConfig {
  std::vector<std::string> ignored_dirs;
  std::vector<std::string> ignored_dir_paths;
  std::vector<std::string> tracked_extensions;
  std::vector<std::string> excluded_suffixes;
  std::vector<std::string> dotted_excluded_extensions;
  std::vector<std::string> excluded_paths;
  std::optional<std::uint32_t> max_depth;  // a directory is listed only below this depth
  std::uint32_t dir_budget = 0;            // the most directories one scan lists
  std::optional<std::vector<std::string>> root_descend_only;  // the only root dirs entered
  std::string scan_id;
  bool emit_progress = false;
  bool fingerprint = false;
  bool check_gitignore = false;  // only together with `fingerprint`
};

// Reads a JSON object (by member name, other members ignored) or a JSON array (by position).
// The reason names the member or "struct ScanTreeConfig".
Result<ScanTreeConfig> read_scan_tree_config(const nlohmann::json& value);

// The configuration as compact JSON with `scanId` emptied and `emitProgress` false, so that
// every other member takes part in the fingerprint.
Result<std::string> scan_config_text(const ScanTreeConfig& config);

// The filter of one scan: the six lists copied unchanged, no asset extensions or empty
// directories, and the excluded-path patterns compiled before the walk.
filter::PathFilter build_path_filter(const ScanTreeConfig& config);

}  // namespace tevra::fs
