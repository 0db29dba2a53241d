// The table of every command this build has, each registered by its own subsystem.
#pragma once

#include <memory>

#include "app/commands.h"

namespace tevra::app {

std::shared_ptr<const CommandTable> command_table();

}  // namespace tevra::app
