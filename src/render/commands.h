// The rendering subsystem's commands, as commands.json declares them: HTML frames, image
// grants and the security-policy violation log.
#pragma once

#include "command/table.h"

namespace tevra::render {

void register_commands(command::CommandTable& table);

}  // namespace tevra::render
