// The shell's own plugins that every page relies on: "event" (listening, emitting) and
// "window" (the window's own commands).
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace tevra::shell {

std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_window_plugin();

}  // namespace tevra::shell
