#include "desktop/update_marker.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "desktop/release_log.h"
#include "util/log.h"
#include "util/os_error.h"
#include "util/small_file.h"
#include "util/utf8.h"

namespace tevra::desktop {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_marker_version(std::string_view cleaned) {
  std::string_view core = cleaned.substr(0, cleaned.find('+'));
  core = core.substr(0, core.find('-'));
  const auto first = core.find('.');
  if (first == std::string_view::npos) return false;
  const auto second = core.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  return all_digits(core.substr(0, first)) &&
         all_digits(core.substr(first + 1, second - first - 1)) &&
         all_digits(core.substr(second + 1));
}

std::optional<std::filesystem::path> update_marker_path(const shell::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) {
    log::warn(kUpdateMarkerTarget, "No app config directory for the update marker: {}",
              dir.error());
    return std::nullopt;
  }
  return *dir / std::string(kUpdateMarkerFile);
}

void write_update_marker_at(const std::filesystem::path& marker, std::string_view version) {
  const std::string clean = sanitize_version_text(version);
  if (auto written = util::replace_small_file(marker, clean, "update marker"); !written) {
    log::warn(kUpdateMarkerTarget, "Failed to record the update marker before applying {}: {}",
              clean, written.error());
  }
}

void write_update_marker(const shell::AppHandle& app, std::string_view version) {
  if (const auto path = update_marker_path(app)) write_update_marker_at(*path, version);
}

std::optional<AfterUpdate> consume_update_marker_at(const std::filesystem::path& marker,
                                                    std::string_view running_version,
                                                    long process_id) {
  std::filesystem::path claimed = marker;
  claimed += ".consumed." + std::to_string(process_id);
  // Claiming by rename: of two processes starting at once, only one gets the marker.
  if (::rename(marker.c_str(), claimed.c_str()) != 0) return std::nullopt;

  std::optional<std::string> version;
  {
    std::ifstream in(claimed, std::ios::binary);
    if (in) {
      std::string bytes(256, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (!in.bad() && util::is_valid_utf8(bytes)) {
        const std::string_view trimmed = trim(bytes);
        if (!trimmed.empty()) version = std::string(trimmed);
      }
    }
  }
  if (::unlink(claimed.c_str()) != 0) {
    log::warn(kUpdateMarkerTarget, "Failed to delete the claimed update marker ({}): {}",
              claimed.string(), util::last_os_error_text());
  }
  if (!version) return std::nullopt;
  const std::string clean = sanitize_version_text(*version);
  if (!is_marker_version(clean)) return std::nullopt;
  if (clean == running_version) {
    return AfterUpdate{"[updater] started on " + std::string(running_version) + " after update",
                       true};
  }
  return AfterUpdate{"[updater] started on " + std::string(running_version) + ", update to " +
                         clean + " did not apply",
                     false};
}

std::optional<AfterUpdate> consume_update_marker(const shell::AppHandle& app) {
  const auto path = update_marker_path(app);
  if (!path) return std::nullopt;
  return consume_update_marker_at(*path, app.config().version, static_cast<long>(::getpid()));
}

}  // namespace tevra::desktop
