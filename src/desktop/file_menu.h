// The File menu's state: the page's bound menu channel, through which menu clicks reach it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "command/channel.h"

namespace tevra::desktop {

struct FileMenuState {
  std::mutex mutex;
  std::optional<command::Channel> channel;
};

// Every new page starts without a bound channel.
void unbind_file_menu_channel(FileMenuState& state);

// Sends a menu item's id to the bound channel, if any.
void forward_file_menu_event(FileMenuState& state, const std::string& id);

}  // namespace tevra::desktop
