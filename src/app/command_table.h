// The program's commands: the application's table, every subsystem's commands registered once
// at start, and the shell's modules and plugins, which answer the "plugin:..." commands from
// tables of their own.
#pragma once

#include <memory>
#include <vector>

#include "command/table.h"
#include "shell/plugin.h"

namespace tevra::app {

std::shared_ptr<const command::CommandTable> make_command_table();

// The shell's core modules first, then the plugins in their start-up order. The log plugin is
// not among them: the setup hook adds it, as the first thing it does.
std::vector<std::unique_ptr<shell::Plugin>> make_plugins();

}  // namespace tevra::app
