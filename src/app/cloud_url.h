// The cloud service this run talks to: the run-time setting TEVRA_CLOUD_URL, read once at start
// and handed to the page as the read-only global `__TEVRA_CLOUD_URL__` (plugin "tv-cloud-url").
// Without an acceptable setting the page keeps the address it was built with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.h"

namespace tevra::app {

inline constexpr char kCloudUrlSetting[] = "TEVRA_CLOUD_URL";

// The setting read: the address to hand on (without trailing slashes), or why it was refused.
struct CloudUrlSetting {
  std::optional<std::string> url;
  std::string refusal;
};

// Accepts an https address, or an http one on a loopback host (the stand-in on this machine):
// the page sends the user's bearer token there. No user name, password, query or fragment.
CloudUrlSetting read_cloud_url(std::string_view value);

// "Object.defineProperty(window, '__TEVRA_CLOUD_URL__', { value: "...", writable: false, ... });"
std::string cloud_url_script(std::string_view url);

// `value` is the environment's setting, or null when it is unset: then the plugin does nothing.
// A refused setting is logged at the first page load, once the log has its outputs.
std::unique_ptr<shell::Plugin> cloud_url_plugin(const char* value);

}  // namespace tevra::app
