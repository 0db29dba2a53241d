// Downloads over libcurl for the updater: https only, redirects only to https; a test run may
// allow plain http to 127.0.0.1, and then follows no redirect at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::plugins::updater {

struct FetchRules {
  bool loopback_http = false;
  std::optional<long> timeout_ms;
};

// Whether `url` may be fetched under the rules.
bool url_allowed(std::string_view url, const FetchRules& rules);

// The body of a small document (at most `limit` bytes).
Result<std::string> fetch_text(const std::string& url, const FetchRules& rules, std::size_t limit);
// Streams the body into `file`, created anew; the file is removed when the fetch fails.
Status<> fetch_to_file(const std::string& url, const FetchRules& rules,
                       const std::filesystem::path& file);

}  // namespace tevra::plugins::updater
