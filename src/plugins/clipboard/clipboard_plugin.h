// The plugin "clipboard-manager": puts text on the desktop's clipboard ("write_text"), and reads
// the picture another program copied there ("read_image", as PNG bytes; none without one). The
// text is handed to a clipboard manager when the program ends, so that it outlives the run.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace tevra::plugins {

std::unique_ptr<shell::Plugin> make_clipboard_plugin();

}  // namespace tevra::plugins
