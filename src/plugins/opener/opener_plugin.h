// The plugin "opener": opens web and mail addresses with the system's handler ("open_url",
// within the scope the permission table gives the opener), shows a file in the file manager
// ("reveal_item_in_dir"), and opens clicked links that would leave the page in a new window
// with the system's handler instead.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace tevra::plugins {

// Whether `url` may be opened: a well-formed absolute URL that matches a {"url": pattern} of
// `allow` and none of `deny`.
bool url_in_scope(std::string_view url, const std::vector<nlohmann::json>& allow,
                  const std::vector<nlohmann::json>& deny);

// The page script that hands qualifying link clicks to "plugin:opener|open_url".
std::string opener_link_script();

std::unique_ptr<shell::Plugin> make_opener_plugin();

}  // namespace tevra::plugins
