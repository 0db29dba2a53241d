// The one entry through which the page reaches native code by name.
#pragma once

#include <array>
#include <string_view>

#include "app/commands.h"
#include "shell/app.h"

namespace tevra::app {

// Whether `name` is exactly, byte for byte, one of the application's command names.
bool is_command_name(std::string_view name);

// Every command name, for tests and for the registration check at start.
const std::array<std::string_view, 71>& command_names();

// Answers whether the name was a command the program has; the request is then answered or
// handed to a task. Unknown names are left to the shell, which rejects them.
bool dispatch_command(const shell::AppHandle& app, const CommandTable& table,
                      shell::InvokeRequest& request);

}  // namespace tevra::app
