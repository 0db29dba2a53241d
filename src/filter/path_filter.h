// The one filter that decides, for the folder scan and the folder watcher alike, which paths of a
// tracked folder are tracked notes, which lie in ignored directories, which the user excluded
// and which names are operating-system clutter. Both sides compile their configuration into a
// `PathFilter` and call the same tests, so that they classify a path alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::filter {

// One token of a compiled excluded-path glob.
struct GlobToken {
  enum class Kind : std::uint8_t {
    literal,    // one character that must match exactly
    question,   // any one character except "/"
    star,       // any run of characters without "/", possibly empty
    recursive,  // any run of characters, "/" included
    prefix,     // zero or more whole directories, each ending with its "/"
  };
  Kind kind = Kind::literal;
  char32_t ch = 0;  // the character of a literal token

  friend bool operator==(const GlobToken&, const GlobToken&) = default;
};

// One compiled entry of `excludedPaths`.
struct ExcludedPattern {
  std::string plain;              // comparison form, leading and trailing "/" stripped
  std::string prefix;             // plain + "/"
  std::vector<GlobToken> tokens;  // empty for a literal pattern
  bool slashless = false;         // plain holds no "/"
  // The longest run of literal characters of a glob, which every key it matches holds as it
  // stands: a key without it is passed over before the glob runs.
  std::string required;
};

// The compiled filter. Its lists are never normalised: entries are compared as configured.
// Set the lists up before the first test; afterwards the filter is only read, from any thread.
class PathFilter {
 public:
  PathFilter();
  PathFilter(PathFilter&&) noexcept;
  PathFilter& operator=(PathFilter&&) noexcept;
  ~PathFilter();

  std::vector<std::string> ignored_dirs;
  std::vector<std::string> ignored_dir_paths;
  std::vector<std::string> tracked_extensions;
  std::vector<std::string> excluded_suffixes;
  std::vector<std::string> dotted_excluded_extensions;
  std::vector<std::string> excluded_paths;
  std::vector<std::string> asset_extensions;

  // The compiled `excluded_paths`, built once on first need; safe when several threads ask at
  // the same time.
  const std::vector<ExcludedPattern>& excluded_patterns() const;
  // Builds the compiled patterns now, so that no test pays for it later.
  void compile_exclusions() const { (void)excluded_patterns(); }
  bool exclusions_compiled() const;

 private:
  struct Exclusions;
  std::unique_ptr<Exclusions> exclusions_;
};

// The comparison form: "\" made "/" when asked, then NFC, then full Unicode lower-casing.
// Invalid UTF-8 is read as U+FFFD.
std::string normalize_path_key(std::string_view text, bool convert_separators);

// Full Unicode default lower-casing (the final-sigma rule included). Invalid UTF-8 is read as
// U+FFFD.
std::string unicode_lowercase(std::string_view text);

ExcludedPattern compile_excluded_path_pattern(std::string_view pattern,
                                              bool convert_separators = true);

// Whether a file's own name (one path component) is a tracked document name.
bool is_tracked_file_name(std::string_view name, const PathFilter& filter);

// Whether a relative path whose last component is a directory lies in, or is, an ignored
// directory. Components are the non-empty pieces between "/" and "\".
bool is_in_ignored_dir(std::string_view relative_path, const PathFilter& filter);

// Whether `path`, taken relative to `base` component by component, is excluded by the user.
// With an empty base the path is used as it stands. A path outside the base is never excluded.
bool matches_excluded_path(std::string_view path, std::string_view base, const PathFilter& filter);

// The part of `path` below `base`, component by component ("/" separators; "" for the base
// itself), or none when the path does not lie under the base. An empty base gives the path.
std::optional<std::string> relative_to(std::string_view path, std::string_view base);

// Whether a compiled glob pattern covers the key (a comparison-form relative path) or a
// directory that contains it.
bool glob_matches(const ExcludedPattern& pattern, const std::u32string& key);

// Whether the name's last extension is one of `asset_extensions` (ASCII case-insensitive).
bool has_asset_extension(std::string_view name, const PathFilter& filter);

// The last non-empty piece between "/" and "\", or none.
std::optional<std::string> last_path_component(std::string_view path);

// Operating-system clutter: "Icon\r", "Thumbs.db", ".DS_Store", ".localized", "desktop.ini"
// (ASCII case-insensitive), any name of two or more characters starting with "._", and the
// staging-file name of the careful save.
bool is_os_junk_name(std::string_view name);

}  // namespace tevra::filter
