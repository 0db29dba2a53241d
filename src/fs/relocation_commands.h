// The commands that reorganise tracked folders: fs_move_file, fs_move_dir, fs_rename_file,
// fs_rename_dir, fs_trash_file and fs_trash_dir. Each is a task whose body runs on the
// blocking pool and whose refusals are plain texts.
#pragma once

#include "command/table.h"

namespace tevra::fs {

void register_relocation_commands(command::CommandTable& table);

}  // namespace tevra::fs
