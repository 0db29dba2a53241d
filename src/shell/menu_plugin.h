// The page's menu interface as commands of the shell: "plugin:menu|…" over the calling web
// view's resource table (the default application menu, entries, labels, enabled states,
// insert, append and remove), and "plugin:resources|close", which releases an object. Objects
// cross as [rid, id, kind]; an entry to place or remove is named by [rid, kind].
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace tevra::shell {

std::unique_ptr<Plugin> make_menu_plugin();
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace tevra::shell
