// The deliberate-exit marker and the page globals that tell the page how it was started:
// `__TEVRA_LAUNCH__` (plugin "deliberate-exit") and `__TV_IS_WINDOWS__` (plugin "tv-platform").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace tevra::app {

inline constexpr std::string_view kDeliberateExitTarget = "app_lib::deliberate_exit";
inline constexpr std::string_view kDeliberateExitFile = "deliberate-exit";

std::optional<std::filesystem::path> deliberate_exit_marker_path(const shell::AppHandle& app);
// Answers whether the previous run left the marker, and removes it.
bool clear_deliberate_exit_marker(const shell::AppHandle& app);
void record_deliberate_exit(const shell::AppHandle& app);

// The same on an explicit path (tests).
bool clear_deliberate_exit_marker_at(const std::filesystem::path& marker);
void record_deliberate_exit_at(const std::filesystem::path& marker);

// "window.__TEVRA_LAUNCH__ = { deliberatePreviousExit: ..., afterAppliedUpdate: ..., id: "..." };"
std::string launch_record_script(bool deliberate_previous_exit, bool after_applied_update,
                                 std::string_view id);
// Nanoseconds since the Unix epoch as decimal digits; "0" before the epoch.
std::string launch_id_now();

std::unique_ptr<shell::Plugin> deliberate_exit_plugin(bool deliberate_previous_exit,
                                                      bool after_applied_update);

// The platform flag; false here, since the host is not Windows.
inline constexpr bool kIsWindowsHost = false;
std::string platform_flag_script(bool is_windows);
std::unique_ptr<shell::Plugin> platform_flag_plugin();

}  // namespace tevra::app
