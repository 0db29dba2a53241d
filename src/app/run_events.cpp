#include "app/run_events.h"

#include "app/deliberate_exit.h"
#include "app/states.h"
#include "desktop/file_menu.h"
#include "desktop/platform_stubs.h"
#include "desktop/quit.h"
#include "desktop/window_state.h"
#include "util/log.h"

namespace tevra::app {

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  desktop::track_main_window_frame(app, event);
  if (std::holds_alternative<shell::run_event::Exit>(event)) {
    // The sync sidecar ships for macOS only: there is nothing to stop here.
    (void)app.state<desktop::SidecarState>();
    record_deliberate_exit(app);
  }
}

void on_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event) {
  // One line per choice: which item acted, and how often, is the first question of a report
  // about a menu or a shortcut.
  log::info("app_lib::menu", "menu: chose {}", event.id);
  if (event.id == "tv-app-quit") {
    desktop::begin_app_quit(app);
    return;
  }
  desktop::forward_file_menu_event(*app.state<desktop::FileMenuState>(), event.id);
}

}  // namespace tevra::app
