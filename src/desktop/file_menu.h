// The File menu's native side: the page builds the application menu object by object in the
// main web view's resource table (`file_menu_create`), shows it in window "main" and leaves
// its snapshot here (`file_menu_install`), binds its click channel and takes a live menu over
// after a reload (`file_menu_bind`), and fills Open Recent (`file_menu_set_recents`). The
// hooks drop the channel at each page load and send each click's menu id to it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/channel.h"
#include "command/table.h"
#include "desktop/file_menu_records.h"
#include "shell/menu.h"

namespace tevra::desktop {

struct FileMenuState {
  std::mutex mutex;
  std::optional<MenuSnapshot> installed;  // exactly as the page sent it
  std::optional<command::Channel> channel;
};

// Every new page starts without a bound channel.
void unbind_file_menu_channel(FileMenuState& state);

// Sends a menu item's id to the bound channel, if any.
void forward_file_menu_event(FileMenuState& state, const std::string& id);

// The event-loop half of filling Open Recent: relabels the first slots with `texts`, makes the
// submenu hold exactly those slots in order (entries already in place stay) and enables it when
// asked and something is listed. More names than slots changes nothing.
Status<> apply_recent_items(const std::vector<std::shared_ptr<shell::MenuObject>>& slots,
                            shell::MenuObject& recent, const std::vector<std::string>& texts,
                            bool enabled);

// The File menu's commands, and "automation_menu_tree": under automation, the main window's
// menu bar as it shows (see describe_menu_shell), so end-to-end tests read what a user sees.
void register_file_menu_commands(command::CommandTable& table);

}  // namespace tevra::desktop
