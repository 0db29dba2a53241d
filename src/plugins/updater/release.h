// The release description the update server answers, and the version order that decides
// whether a release is newer than the running program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::plugins::updater {

struct Release {
  std::string version;
  std::string notes;      // empty when the description has none
  std::string pub_date;   // empty when the description has none
  std::string url;        // of the package for this platform
  std::string signature;  // the minisign signature file's text
};

// "linux-x86_64" or "linux-aarch64": the platform this program was built for.
std::string_view platform_key();

// Reads a description for `platform`; an error names what is missing or malformed.
Result<Release> parse_release(std::string_view text, std::string_view platform);

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b` in semantic-version order (build
// metadata ignored, a pre-release below its release); nothing when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace tevra::plugins::updater
