/*
 * Asks window `main` to switch on its accelerator handling; a missing window or a failed call is
 * only logged, so the caller gets no result to check.
 */
#include "desktop/accelerator_bridge.h"

#include "util/log.h"

namespace tevra::desktop {

namespace {
constexpr const char* kTarget = "app_lib::accelerator_bridge";
}

void install_accelerator_bridge(const shell::AppHandle& app) {
  const auto window = app.get_window("main");
  if (!window) {
    log::warn(kTarget, "accelerator bridge: no webview window labelled '{}' to hook", "main");
    return;
  }
  if (auto enabled = window->enable_accelerator_bridge(); !enabled) {
    log::error(kTarget, "accelerator bridge: with_webview failed: {}", enabled.error());
    return;
  }
  log::info(kTarget, "accelerator bridge: subscribed to the main window's key presses");
}

}  // namespace tevra::desktop
