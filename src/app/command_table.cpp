/*
 * Assembles what the program offers at start: one table that each subsystem fills with its own
 * commands, and the ordered list of plugins. The two are built independently, and neither function
 * keeps any state between calls.
 */
#include "app/command_table.h"

#include <cstdlib>

#include "app/cloud_url.h"
#include "app/core_commands.h"
#include "app/deliberate_exit.h"
#include "app/open_files.h"
#include "desktop/file_menu.h"
#include "desktop/platform_stubs.h"
#include "desktop/quit.h"
#include "desktop/release_log.h"
#include "fs/byte_file_commands.h"
#include "fs/commands.h"
#include "fs/relocation_commands.h"
#include "fs/scan_commands.h"
#include "git/commands.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "plugins/dialog/dialog_plugin.h"
#include "plugins/opener/opener_plugin.h"
#include "plugins/single_instance/single_instance_plugin.h"
#include "plugins/updater/updater_plugin.h"
#include "render/commands.h"
#include "render/navigation_guard.h"
#include "search/commands.h"
#include "shell/core_plugins.h"
#include "watch/commands.h"

namespace tevra::app {

// Every register function writes to the same table. It is returned as a pointer to const, so
// callers can look commands up but cannot add any; a new subsystem has to register here.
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

// The order of the vector is the start-up order, so a plugin's place in this sequence matters.
std::vector<std::unique_ptr<shell::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<shell::Plugin>> all = shell::make_core_plugins();
  // on_second_instance is passed as a callback here, not called.
  all.push_back(plugins::make_single_instance_plugin(on_second_instance));
  all.push_back(plugins::make_dialog_plugin());
  all.push_back(plugins::make_deep_link_plugin());
  all.push_back(plugins::make_opener_plugin());
  all.push_back(plugins::make_clipboard_plugin());
  all.push_back(render::navigation_guard_plugin());
  all.push_back(platform_flag_plugin());
  // getenv gives null for an unset variable. The plugin is added even then, but contributes no
  // script and no warning.
  all.push_back(cloud_url_plugin(std::getenv(kCloudUrlSetting)));
  all.push_back(plugins::make_updater_plugin());
  return all;
}

}  // namespace tevra::app
