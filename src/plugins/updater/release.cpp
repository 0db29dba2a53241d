/*
 * Reads the JSON release description for one platform and orders version strings. Both tasks share
 * parse_version, so the version of an accepted release can be compared later without failing on
 * its side. Comparison goes by the three core numbers first, then by the pre-release identifiers
 * one at a time.
 */
#include "plugins/updater/release.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

namespace tevra::plugins::updater {
namespace {

struct Version {
  unsigned long long core[3] = {0, 0, 0};
  std::vector<std::string> pre;
};

bool numeric(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Keeps empty parts, which parse_version relies on to refuse "1..2" and "1.0.0-". At the last part
// `at` is npos, and substr clips the oversized length to the end.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build metadata is cut before the dash is sought, since it may contain one: "1.2.3+a-b" has no
  // pre-release. "v1.2.3-rc.1+5" ends as core 1, 2, 3 and identifiers "rc" and "1".
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const auto core = split(text.substr(0, dash), '.');
  if (core.size() != 3) return std::nullopt;
  Version version;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& part = core[i];
    // Refuses "01" but accepts a plain "0".
    if (!numeric(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), version.core[i]);
    // A number too large for the type is reported as out of range, so it is refused and does not
    // wrap.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  }
  if (dash != std::string_view::npos) {
    version.pre = split(text.substr(dash + 1), '.');
    for (const auto& id : version.pre) {
      if (id.empty()) return std::nullopt;
    }
  }
  return version;
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = numeric(a), bn = numeric(b);
  if (an && bn) {
    // For digits without leading zeros the shorter text is the smaller number, so "9" sorts below
    // "10" without any conversion that could overflow. Equal lengths can be compared as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  return a == b ? 0 : (a < b ? -1 : 1);
}

// A JSON null counts as absent, giving empty text for an optional member. A value of another type
// is an error even when the member is optional.
Result<std::string> text_member(const nlohmann::json& object, const char* key, bool required) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return err(std::string("the release description has no \"") + key + "\"");
    return std::string();
  }
  if (!found->is_string())
    return err(std::string("the release description's \"") + key + "\" is not text");
  return found->get<std::string>();
}

}  // namespace

std::string_view platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // With equal cores, "1.0.0" ranks above "1.0.0-rc.1", and two versions without identifiers are
  // equal.
  if (va->pre.empty() || vb->pre.empty()) {
    if (va->pre.empty() == vb->pre.empty()) return 0;
    return va->pre.empty() ? 1 : -1;
  }
  const auto common = std::min(va->pre.size(), vb->pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int order = compare_identifier(va->pre[i], vb->pre[i]); order != 0) return order;
  }
  // All shared identifiers were equal, so the longer list wins: "1.0.0-rc.1" is above "1.0.0-rc".
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

Result<Release> parse_release(std::string_view text, std::string_view platform) {
  // The false turns off exceptions; malformed text comes back as a discarded value, which the next
  // check catches.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return err("the release description is not a JSON object");
  Release release;
  TEVRA_TRY(version, text_member(json, "version", true));
  // Parsed only to validate; the release keeps the text as written, including a leading "v".
  if (!parse_version(version))
    return err("the release description's version is not a version: " + version);
  release.version = std::move(version);
  TEVRA_TRY(notes, text_member(json, "notes", false));
  release.notes = std::move(notes);
  TEVRA_TRY(date, text_member(json, "pub_date", false));
  release.pub_date = std::move(date);
  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) {
    return err("the release description has no \"platforms\"");
  }
  // Only the requested platform's entry is examined, so a malformed entry for another one does not
  // matter.
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return err("the release has no package for " + std::string(platform));
  }
  TEVRA_TRY(url, text_member(*entry, "url", true));
  TEVRA_TRY(signature, text_member(*entry, "signature", true));
  release.url = std::move(url);
  release.signature = std::move(signature);
  return release;
}

}  // namespace tevra::plugins::updater
