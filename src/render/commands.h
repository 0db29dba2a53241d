// The rendering subsystem's commands: html_frame_open, html_frame_close,
// fs_resolve_image_asset and log_csp_violation.
#pragma once

#include "command/table.h"

namespace tevra::render {

void register_commands(command::CommandTable& table);

}  // namespace tevra::render
