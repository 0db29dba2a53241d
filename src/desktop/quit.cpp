/*
 * Arms a watchdog for each close or quit request and lets the page's acknowledgement disarm it. A
 * request takes a new number from one shared counter and stores it in its pending slot; the
 * watchdog sleeps, then acts if the slot still holds that number. A mutex guards the slots, the
 * counter and the guard flag, since the watchdogs sleep on their own threads.
 */
#include "desktop/quit.h"

#include <thread>

#include "command/declared.h"
#include "desktop/command_decls.h"

namespace tevra::desktop {
namespace {

// A later request replaces the number of an earlier one. If two closes take 1 and 2, the first
// watchdog wakes, finds 2 in the slot and does nothing.
std::uint64_t next_generation(QuitState& state, std::optional<std::uint64_t> QuitState::*slot) {
  std::lock_guard lock(state.mutex);
  state.generation += 1;
  state.*slot = state.generation;
  return state.generation;
}

}  // namespace

void begin_window_close(const shell::AppHandle& app, QuitTimings timings) {
  const std::uint64_t generation =
      next_generation(*app.state<QuitState>(), &QuitState::close_pending);
  std::thread([app, generation, wait = timings.close_watchdog] {
    std::this_thread::sleep_for(wait);
    // The check is posted together with the destroy, not made here, so an acknowledgement that
    // arrives before the main loop runs it still counts.
    app.post_to_main([app, generation] { destroy_main_if_pending(app, generation); });
  }).detach();
}

void destroy_main_if_pending(const shell::AppHandle& app, std::uint64_t generation) {
  if (!close_still_pending(*app.state<QuitState>(), generation)) return;
  if (const auto window = app.get_window("main")) (void)window->destroy();
}

bool close_still_pending(QuitState& state, std::uint64_t generation) {
  std::lock_guard lock(state.mutex);
  return !state.close_guard && state.close_pending == generation;
}

void begin_app_quit(const shell::AppHandle& app, QuitTimings timings) {
  const auto state = app.state<QuitState>();
  // Recorded before the window is asked to close, so a page that answers at once finds the quit
  // pending.
  const std::uint64_t generation = next_generation(*state, &QuitState::quit_pending);
  std::thread([app, state, generation, wait = timings.quit_watchdog] {
    std::this_thread::sleep_for(wait);
    bool still_pending = false;
    {
      std::lock_guard lock(state->mutex);
      still_pending = state->quit_pending == generation;
    }
    // The mutex is released by now. The close guard is not consulted, unlike for a window close.
    if (still_pending) app.exit(0);
  }).detach();
  // Exactly as the close button would: the page hears the request.
  if (const auto window = app.get_window("main")) (void)window->close();
}

void reset_close_guard(QuitState& state) {
  std::lock_guard lock(state.mutex);
  state.close_guard = false;
}

bool acknowledge_quit(QuitState& state) {
  std::lock_guard lock(state.mutex);
  // An empty slot equals no number, so clearing both disarms the sleeping watchdogs. Acknowledging
  // again with no new quit in between answers false.
  state.close_pending.reset();
  const bool was_quit = state.quit_pending.has_value();
  state.quit_pending.reset();
  return was_quit;
}

void set_close_guard(QuitState& state, bool active) {
  std::lock_guard lock(state.mutex);
  state.close_guard = active;
}

void register_quit_commands(command::CommandTable& table) {
  using command::Host;
  using command::InvokeRequest;
  command::add_direct<decl::QuitAck>(
      table, [](const Host& app, InvokeRequest&, decl::QuitAck::Args) {
        return command::answer(acknowledge_quit(*app.state<QuitState>()));
      });
  command::add_direct<decl::SetWindowCloseGuard>(
      table, [](const Host& app, InvokeRequest&, const decl::SetWindowCloseGuard::Args& args) {
        set_close_guard(*app.state<QuitState>(), args.active);
        return command::answer(nullptr);
      });
  command::add_direct<decl::QuitWithoutSaving>(
      table, [](const Host& host, InvokeRequest&, decl::QuitWithoutSaving::Args) {
        shell::AppHandle::of(host).exit(0);
        return command::answer(nullptr);
      });
}

}  // namespace tevra::desktop
