// The accelerator bridge: window "main" takes a Ctrl shortcut for its menu bar when an enabled
// item answers to it, and gives every other one to its web view, so one key press does one thing
// and a shortcut the menu does not have still reaches the page.
#pragma once

#include "shell/app.h"

namespace tevra::desktop {

// Called once by the setup hook; failures are logged and the program runs without it.
void install_accelerator_bridge(const shell::AppHandle& app);

}  // namespace tevra::desktop
