#include "app/setup.h"

#include <cstdio>

#include "app/open_files.h"
#include "app/states.h"
#include "desktop/accelerator_bridge.h"
#include "desktop/window_state.h"
#include "plugins/log/log_plugin.h"
#include "util/log.h"

namespace tevra::app {

Status<> app_setup(const shell::AppHandle& app) {
  // 1. The log: nothing was written before this point.
  if (auto added = app.add_plugin(plugins::make_log_plugin({log::Level::warn, 200000})); !added) {
    std::fprintf(stderr,
                 "[app] release log plugin failed to initialize (continuing without it): %s\n",
                 added.error().c_str());
  }

  // 2. Files named on the command line.
  handle_argument_paths(app, collect_startup_paths(app.args(), 1, std::nullopt));

  // 3. The after-update line, taken out of its state for good.
  std::optional<desktop::AfterUpdate> record;
  {
    const auto state = app.state<StartupAfterUpdateState>();
    std::lock_guard lock(state->mutex);
    record = std::exchange(state->record, std::nullopt);
  }
  const bool applied = record && record->applied;
  if (record) log::warn("app_lib", "{}", record->line);

  // 4. The window becomes visible here, in its restored frame.
  desktop::restore_main_window_frame(app, applied);

  // 5. Menu shortcuts reach the page first, then the menu.
  desktop::install_accelerator_bridge(app);
  return ok_status();
}

}  // namespace tevra::app
