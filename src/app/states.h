// Managed states of the application core.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/update_marker.h"

namespace tevra::app {

// Paths to open, and paths refused as no file, that arrived before the page took its list, and
// whether it has.
struct OpenFilesState {
  std::mutex ready_mutex;  // taken before pending_mutex
  bool ready = false;
  std::mutex pending_mutex;
  std::vector<std::string> pending;
  std::vector<std::string> refused;
};

// The after-update record of this start, taken once by the setup hook.
struct StartupAfterUpdateState {
  std::mutex mutex;
  std::optional<desktop::AfterUpdate> record;
};

}  // namespace tevra::app
