// The folder scan's commands: `fs_scan_tree` answers the whole result, reporting progress as
// "fs:scan-progress" events; `fs_scan_fingerprint` only the fingerprint, so the page can tell
// cheaply whether a full rescan is needed.
#pragma once

#include "command/table.h"

namespace tevra::fs {

void register_scan_commands(command::CommandTable& table);

}  // namespace tevra::fs
