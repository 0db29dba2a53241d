// The page's menu interface as commands of the shell: "plugin:menu|…" over the calling web
// view's resource table (the default application menu, entries, labels, enabled states,
// insert, append and remove), and "plugin:resources|close", which releases an object. Objects
// cross as [rid, id, kind]; an entry to place or remove is named by [rid, kind].
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/menu.h"
#include "shell/plugin.h"
#include "util/result.h"

namespace tevra::shell {

// An entry to place or remove, as the page names it: [rid, kind].
struct MenuRef {
  std::uint32_t rid = 0;
  MenuKind kind = MenuKind::item;
};

// "Menu", "MenuItem", "Submenu" or "Predefined".
Result<MenuKind> read_menu_kind(const nlohmann::json& value);
Result<MenuRef> read_menu_ref(const nlohmann::json& value);
Result<std::vector<MenuRef>> read_menu_refs(const nlohmann::json& value);

std::unique_ptr<Plugin> make_menu_plugin();
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace tevra::shell
