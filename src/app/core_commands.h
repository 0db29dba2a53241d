// The commands of the application core: the page takes the files to open, and restarts the
// program after an update.
#pragma once

#include "command/table.h"

namespace tevra::app {

void register_core_commands(command::CommandTable& table);

}  // namespace tevra::app
