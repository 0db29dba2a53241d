// The file commands of this folder, registered with the dispatcher's table. Each decodes its
// arguments by key in the task, runs its body on the blocking pool and answers JSON or a
// plain message.
#pragma once

namespace tevra::command {
class CommandTable;
}

namespace tevra::fs {

// fs_file_exists, fs_dir_exists, fs_path_exists, fs_read_text_file, fs_write_text_file,
// fs_create_text_file, fs_create_dir_all, fs_read_dir, fs_canonicalize,
// fs_canonical_files_present.
void register_commands(command::CommandTable& table);

}  // namespace tevra::fs
