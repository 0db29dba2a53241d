// The accelerator bridge: window "main" offers every Ctrl shortcut to its web view before the
// menu bar's accelerators see it, so a menu shortcut never takes a key away from the page and
// still acts once.
#pragma once

#include "shell/app.h"

namespace tevra::desktop {

// Called once by the setup hook; failures are logged and the program runs without it.
void install_accelerator_bridge(const shell::AppHandle& app);

}  // namespace tevra::desktop
