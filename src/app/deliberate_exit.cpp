/*
 * Keeps a marker file that carries the fact of a deliberate exit from one run to the next, and
 * builds the scripts that tell the page how it was started. Recording writes the marker; clearing
 * tests for it and deletes it, so one exit is normally reported once. The result is passed by the
 * caller to deliberate_exit_plugin, which fixes it in a script together with a launch id. Marker
 * failures are logged and do not stop the caller.
 */
#include "app/deliberate_exit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "util/log.h"
#include "util/os_error.h"

namespace tevra::app {
namespace {

// A plugin whose only part is one script for the top frame of every page.
class PageScriptPlugin final : public shell::Plugin {
 public:
  PageScriptPlugin(std::string name, std::string script)
      : name_(std::move(name)), script_(std::move(script)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string> init_scripts() const override { return {script_}; }

 private:
  std::string name_;
  std::string script_;
};

// Standard streams and to_string do not take a 128-bit integer. Digits come out lowest first and
// are put in front: 120 grows as "0", "20", "120". Zero needs its own case, as the loop would
// leave the text empty.
std::string u128_to_decimal(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

}  // namespace

std::optional<std::filesystem::path> deliberate_exit_marker_path(const shell::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) {
    log::warn(kDeliberateExitTarget,
              "Cannot resolve the config directory for the deliberate-exit marker: {}",
              dir.error());
    // Without a config directory, recording does nothing and clearing answers false.
    return std::nullopt;
  }
  return *dir / std::string(kDeliberateExitFile);
}

bool clear_deliberate_exit_marker_at(const std::filesystem::path& marker) {
  struct stat info;
  // A path that cannot be examined counts as no marker.
  if (::stat(marker.c_str(), &info) != 0) return false;
  if (::unlink(marker.c_str()) != 0) {
    log::warn(kDeliberateExitTarget, "Could not delete the deliberate-exit marker: {}",
              util::last_os_error_text());
  }
  // The answer is about the marker having existed, so it is true even when the delete failed. In
  // that case the next run can find the same marker again.
  return true;
}

bool clear_deliberate_exit_marker(const shell::AppHandle& app) {
  const auto path = deliberate_exit_marker_path(app);
  return path && clear_deliberate_exit_marker_at(*path);
}

void record_deliberate_exit_at(const std::filesystem::path& marker) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock at or before the epoch is written as "0". Clearing looks only at the file's existence,
  // not at this number.
  const std::string text = millis > 0 ? std::to_string(millis) : "0";
  std::string failure;
  std::error_code ec;
  // A directory that already exists is not an error here, so repeated exits pass through.
  std::filesystem::create_directories(marker.parent_path(), ec);
  if (ec) {
    failure =
        "failed to create the deliberate-exit marker directory: " + util::os_error_text(ec.value());
  } else {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    // A failed open also shows up here, because writing to an unopened stream fails. The flush
    // brings a write error out now; the destructor would swallow it.
    if (!(out << text) || !out.flush()) {
      failure = "failed to write the deliberate-exit marker: " + util::last_os_error_text();
    }
  }
  if (!failure.empty())
    log::warn(kDeliberateExitTarget, "Could not record the deliberate exit: {}", failure);
}

void record_deliberate_exit(const shell::AppHandle& app) {
  if (const auto path = deliberate_exit_marker_path(app)) record_deliberate_exit_at(*path);
}

std::string launch_id_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // Tested before the cast, since a negative count would become a huge unsigned number.
  if (nanos <= 0) return "0";
  return u128_to_decimal(static_cast<unsigned __int128>(nanos));
}

// The id goes between the quotes unescaped, so it must hold no quote, backslash or line break.
// launch_id_now meets this with digits alone.
std::string launch_record_script(bool deliberate_previous_exit, bool after_applied_update,
                                 std::string_view id) {
  return std::string("window.__TEVRA_LAUNCH__ = { deliberatePreviousExit: ") +
         (deliberate_previous_exit ? "true" : "false") +
         ", afterAppliedUpdate: " + (after_applied_update ? "true" : "false") + ", id: \"" +
         std::string(id) + "\" };";
}

std::unique_ptr<shell::Plugin> deliberate_exit_plugin(bool deliberate_previous_exit,
                                                      bool after_applied_update) {
  // The script is built once with the plugin, so all pages of a run see the same launch id.
  return std::make_unique<PageScriptPlugin>(
      "deliberate-exit",
      launch_record_script(deliberate_previous_exit, after_applied_update, launch_id_now()));
}

// The property is neither writable nor configurable, so page code cannot change it later. The `in`
// test skips the definition when the global is already there.
std::string platform_flag_script(bool is_windows) {
  return std::string(
             "if (!('__TV_IS_WINDOWS__' in window)) { Object.defineProperty(window, "
             "'__TV_IS_WINDOWS__', { value: ") +
         (is_windows ? "true" : "false") + ", writable: false, configurable: false }); }";
}

std::unique_ptr<shell::Plugin> platform_flag_plugin() {
  return std::make_unique<PageScriptPlugin>("tv-platform", platform_flag_script(kIsWindowsHost));
}

}  // namespace tevra::app
