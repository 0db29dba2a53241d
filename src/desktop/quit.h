// The native half of closing window "main" and of quitting: which close or quit is pending,
// the page's acknowledgement, and the watchdogs that keep a silent page from holding the
// program open (quit: 5 s) or the window open (close: 15 s).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "command/table.h"
#include "shell/app.h"

namespace tevra::desktop {

struct QuitState {
  std::mutex mutex;
  std::optional<std::uint64_t> quit_pending;
  std::optional<std::uint64_t> close_pending;
  std::uint64_t generation = 0;
  bool close_guard = false;
};

struct QuitTimings {
  std::chrono::milliseconds close_watchdog{15000};
  std::chrono::milliseconds quit_watchdog{5000};
};

void begin_window_close(const shell::AppHandle& app, QuitTimings timings = {});
void begin_app_quit(const shell::AppHandle& app, QuitTimings timings = {});
void reset_close_guard(QuitState& state);
bool close_still_pending(QuitState& state, std::uint64_t generation);
void destroy_main_if_pending(const shell::AppHandle& app, std::uint64_t generation);

// Clears the pending close; answers whether a menu quit was pending, and clears it.
bool acknowledge_quit(QuitState& state);
void set_close_guard(QuitState& state, bool active);

void register_quit_commands(command::CommandTable& table);

}  // namespace tevra::desktop
