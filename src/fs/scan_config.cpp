/*
 * Turns the page's JSON into the configuration of a folder scan, and that configuration into the
 * two forms a scan works with. Reading comes first and stops at the first member that fails. From
 * the finished configuration one function writes a text for the fingerprint and another fills the
 * path filter. Neither changes the configuration, and no state is shared between calls.
 */
#include "fs/scan_config.h"

#include "util/json_read.h"

namespace tevra::fs {
namespace {

using Json = nlohmann::json;

// Null stays distinct from an empty list: without a list every root directory may be entered,
// while an empty one lets none in.
const auto optional_string_list = json_read::nullable(json_read::string_list);
const auto optional_u32 = json_read::nullable(json_read::u32);

}  // namespace

Result<ScanTreeConfig> read_scan_tree_config(const Json& value) {
  auto record = json_read::Record::open(
      value, "ScanTreeConfig",
      {"ignoredDirs", "ignoredDirPaths", "trackedExtensions", "excludedSuffixes",
       "dottedExcludedExtensions", "excludedPaths", "maxDepth", "dirBudget", "rootDescendOnly",
       "scanId", "emitProgress", "fingerprint", "checkGitignore"});
  if (!record) return Err{std::move(record).error()};
  ScanTreeConfig config;
  // Members are read in declaration order, so the first faulty one is the one reported.
  TEVRA_TRY(ignored_dirs, record->required("ignoredDirs", json_read::string_list));
  TEVRA_TRY(ignored_dir_paths, record->required("ignoredDirPaths", json_read::string_list));
  TEVRA_TRY(tracked, record->required("trackedExtensions", json_read::string_list));
  TEVRA_TRY(excluded_suffixes, record->required("excludedSuffixes", json_read::string_list));
  TEVRA_TRY(dotted, record->required("dottedExcludedExtensions", json_read::string_list));
  TEVRA_TRY(excluded_paths, record->required("excludedPaths", json_read::string_list));
  // In the array form the two optional members hold their place with null; a missing element
  // is then reported by the required member that follows it.
  TEVRA_TRY(max_depth,
            record->optional("maxDepth", optional_u32, std::optional<std::uint32_t>{}, false));
  TEVRA_TRY(dir_budget, record->required("dirBudget", json_read::u32));
  TEVRA_TRY(root_descend_only, record->optional("rootDescendOnly", optional_string_list,
                                                std::optional<std::vector<std::string>>{}, false));
  TEVRA_TRY(scan_id, record->required("scanId", json_read::string));
  TEVRA_TRY(emit_progress, record->required("emitProgress", json_read::boolean));
  TEVRA_TRY(fingerprint, record->optional("fingerprint", json_read::boolean, false, false));
  TEVRA_TRY(check_gitignore, record->optional("checkGitignore", json_read::boolean, false, false));
  TEVRA_TRY(finished, record->finish());
  (void)finished;
  // The configuration is filled only after every read has succeeded, so a failure never hands back
  // a half-filled one.
  config.ignored_dirs = std::move(ignored_dirs);
  config.ignored_dir_paths = std::move(ignored_dir_paths);
  config.tracked_extensions = std::move(tracked);
  config.excluded_suffixes = std::move(excluded_suffixes);
  config.dotted_excluded_extensions = std::move(dotted);
  config.excluded_paths = std::move(excluded_paths);
  // Left unset, depth has no limit. With 2, a root at depth 0 has its children listed at depth 1,
  // but directories at depth 2 are not entered.
  config.max_depth = max_depth;
  config.dir_budget = dir_budget;
  config.root_descend_only = std::move(root_descend_only);
  config.scan_id = std::move(scan_id);
  config.emit_progress = emit_progress;
  config.fingerprint = fingerprint;
  config.check_gitignore = check_gitignore;
  return config;
}

Result<std::string> scan_config_text(const ScanTreeConfig& config) {
  // The ordered type keeps members as inserted, so moving a line below changes the text even when
  // the configuration is the same. The order inside each list counts too.
  nlohmann::ordered_json text;
  text["ignoredDirs"] = config.ignored_dirs;
  text["ignoredDirPaths"] = config.ignored_dir_paths;
  text["trackedExtensions"] = config.tracked_extensions;
  text["excludedSuffixes"] = config.excluded_suffixes;
  text["dottedExcludedExtensions"] = config.dotted_excluded_extensions;
  text["excludedPaths"] = config.excluded_paths;
  // Null and 0 must differ here: no limit walks on down, while 0 lists the root alone.
  text["maxDepth"] = config.max_depth ? nlohmann::ordered_json(*config.max_depth) : nullptr;
  text["dirBudget"] = config.dir_budget;
  text["rootDescendOnly"] = config.root_descend_only
                                ? nlohmann::ordered_json(*config.root_descend_only)
                                : nlohmann::ordered_json(nullptr);
  // Two scans that differ only in their id therefore give the same text.
  text["scanId"] = "";
  text["emitProgress"] = false;
  text["fingerprint"] = config.fingerprint;
  text["checkGitignore"] = config.check_gitignore;
  try {
    return text.dump();
  } catch (const nlohmann::json::exception& failure) {
    // Dumping throws on a string that is not valid UTF-8; the caller gets that as an error instead
    // of an exception.
    return err(failure.what());
  }
}

// The depth limit and the root's allowed directories are not carried over; the listing reads them
// from the configuration itself.
filter::PathFilter build_path_filter(const ScanTreeConfig& config) {
  filter::PathFilter filter;
  filter.ignored_dirs = config.ignored_dirs;
  filter.ignored_dir_paths = config.ignored_dir_paths;
  filter.tracked_extensions = config.tracked_extensions;
  filter.excluded_suffixes = config.excluded_suffixes;
  filter.dotted_excluded_extensions = config.dotted_excluded_extensions;
  filter.excluded_paths = config.excluded_paths;
  // Must follow the assignments above, as it has only the filter's own members to work from.
  filter.compile_exclusions();
  return filter;
}

}  // namespace tevra::fs
