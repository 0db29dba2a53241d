// The program's command table: every subsystem's commands, registered once at start.
#pragma once

#include <memory>

#include "command/table.h"

namespace tevra::app {

std::shared_ptr<const command::CommandTable> make_command_table();

}  // namespace tevra::app
