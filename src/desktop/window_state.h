// Window "main" reopens where the user left it: the last valid outer frame is cached while
// the program runs, saved to "window-state.json" on close, destruction and exit, and fitted to
// the monitors of the day before the hidden window is first shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/events.h"
#include "util/result.h"

namespace tevra::desktop {

inline constexpr std::string_view kWindowStateTarget = "app_lib::window_state";
inline constexpr std::string_view kWindowStateFile = "window-state.json";

// The outer frame of window "main" in logical pixels.
struct WindowFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

struct MainWindowFrameCache {
  std::mutex mutex;
  std::optional<WindowFrame> frame;
};

bool is_valid_frame(const WindowFrame& frame);

std::vector<MonitorRect> logical_monitor_rects(const std::vector<shell::Monitor>& monitors);

// "window-state.json" as written: two-space indentation, no final line break.
std::string serialize_window_state(const WindowFrame& frame);
// The saved frame (nothing when `main` is missing or null), or why the file is unreadable.
Result<std::optional<WindowFrame>> parse_window_state(std::string_view text);

// Where a saved frame goes on the monitors of today; nothing when there is no monitor.
std::optional<WindowFrame> fit_frame_to_monitors(const WindowFrame& saved,
                                                 const std::vector<MonitorRect>& monitors,
                                                 const std::optional<MonitorRect>& primary);

std::optional<std::filesystem::path> window_state_path(const shell::AppHandle& app);
std::optional<WindowFrame> capture_main_window_frame(const shell::AppHandle& app);
void cache_main_window_frame(const shell::AppHandle& app, const WindowFrame& frame);
void save_main_window_frame(const shell::AppHandle& app);
void restore_main_window_frame(const shell::AppHandle& app, bool after_applied_update);
void track_main_window_frame(const shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace tevra::desktop
