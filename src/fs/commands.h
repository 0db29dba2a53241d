// The file commands of this folder, registered with the dispatcher's table as commands.json
// declares them: each decodes its arguments in the task, runs its body on the blocking pool
// and answers JSON or a plain message.
#pragma once

namespace tevra::command {
class CommandTable;
}

namespace tevra::fs {

// The probes, the text reads and saves, folder creation and canonical names.
void register_commands(command::CommandTable& table);

}  // namespace tevra::fs
