// The update marker: written just before an installer runs, claimed at the next start and
// turned into the after-update log line and flag.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace tevra::desktop {

inline constexpr std::string_view kUpdateMarkerTarget = "app_lib::update_marker";
inline constexpr std::string_view kUpdateMarkerFile = "update-applying";

struct AfterUpdate {
  std::string line;
  bool applied = false;
};

// Whether a cleaned version text has the form of three dotted runs of digits (before any "-"
// pre-release or "+" build part).
bool is_marker_version(std::string_view cleaned);

std::optional<std::filesystem::path> update_marker_path(const shell::AppHandle& app);
void write_update_marker(const shell::AppHandle& app, std::string_view version);
std::optional<AfterUpdate> consume_update_marker(const shell::AppHandle& app);

// The same, on an explicit marker path (tests).
void write_update_marker_at(const std::filesystem::path& marker, std::string_view version);
std::optional<AfterUpdate> consume_update_marker_at(const std::filesystem::path& marker,
                                                    std::string_view running_version,
                                                    long process_id);

}  // namespace tevra::desktop
