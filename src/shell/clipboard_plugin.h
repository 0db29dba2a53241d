// The plugin "clipboard-manager": puts text on the desktop's clipboard ("write_text"). The
// text is handed to a clipboard manager when the program ends, so that it outlives the run.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace tevra::shell {

std::unique_ptr<Plugin> make_clipboard_plugin();

}  // namespace tevra::shell
