#include "desktop/file_menu.h"

namespace tevra::desktop {

void unbind_file_menu_channel(FileMenuState& state) {
  std::lock_guard lock(state.mutex);
  state.channel.reset();
}

void forward_file_menu_event(FileMenuState& state, const std::string& id) {
  std::optional<command::Channel> channel;
  {
    std::lock_guard lock(state.mutex);
    channel = state.channel;
  }
  if (channel) channel->send(id);
}

}  // namespace tevra::desktop
