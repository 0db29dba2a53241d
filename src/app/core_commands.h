// The commands of the application core: the page takes the files to open, and restarts the
// program after an update.
#pragma once

#include "app/commands.h"

namespace tevra::app {

void register_core_commands(CommandTable& table);

}  // namespace tevra::app
