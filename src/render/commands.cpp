/*
 * Hands one command table in turn to the frame, image and violation log code, which add their own
 * entries.
 */
#include "render/commands.h"

#include "render/csp_log.h"
#include "render/html_frames.h"
#include "render/image_assets.h"

namespace tevra::render {

void register_commands(command::CommandTable& table) {
  register_html_frame_commands(table);
  register_image_asset_commands(table);
  register_csp_log_commands(table);
}

}  // namespace tevra::render
