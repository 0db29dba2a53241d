// The commands that reorganise tracked folders: moves, renames and the trash, of notes and of
// folders. Each is a task whose body runs on the blocking pool and whose refusals are plain
// texts.
#pragma once

#include "command/table.h"

namespace tevra::fs {

void register_relocation_commands(command::CommandTable& table);

}  // namespace tevra::fs
