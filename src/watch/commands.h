// The watch commands, registered into the dispatcher's table as commands.json declares them.
// Each decodes its arguments before anything runs and does its work on the blocking pool
// against the `WatcherRegistry` state.
#pragma once

#include "command/table.h"

namespace tevra::watch {

void register_commands(command::CommandTable& table);

}  // namespace tevra::watch
