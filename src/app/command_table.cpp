#include "app/command_table.h"

#include "app/core_commands.h"
#include "desktop/file_menu.h"
#include "desktop/platform_stubs.h"
#include "desktop/quit.h"
#include "desktop/release_log.h"
#include "fs/byte_file_commands.h"
#include "fs/commands.h"
#include "fs/relocation_commands.h"
#include "fs/scan_commands.h"
#include "git/commands.h"
#include "render/commands.h"
#include "search/commands.h"
#include "watch/commands.h"

namespace tevra::app {

std::shared_ptr<const command::CommandTable> make_command_table() {
  auto table = std::make_shared<command::CommandTable>();
  register_core_commands(*table);
  desktop::register_file_menu_commands(*table);
  desktop::register_quit_commands(*table);
  desktop::register_release_log_commands(*table);
  desktop::register_sync_commands(*table);
  desktop::register_md_default_commands(*table);
  fs::register_commands(*table);
  fs::register_scan_commands(*table);
  fs::register_relocation_commands(*table);
  fs::register_byte_file_commands(*table);
  git::register_commands(*table);
  render::register_commands(*table);
  search::register_commands(*table);
  watch::register_commands(*table);
  return table;
}

}  // namespace tevra::app
