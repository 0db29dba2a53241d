// The folder scan's commands: the scan answers the whole result, reporting progress as
// "fs:scan-progress" events; the fingerprint alone lets the page tell cheaply whether a full
// rescan is needed.
#pragma once

#include "command/table.h"

namespace tevra::fs {

void register_scan_commands(command::CommandTable& table);

}  // namespace tevra::fs
