// The shell's core modules, as plugins under their command names: "event" (listening,
// emitting), "window" (the calling window), "webview" (its web view), "app" (the program's
// identity), "path" (path texts and the user's folders), "menu" and "resources" (the page's
// native menus), and "tray" and "image", whose commands have no meaning on this platform.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.h"
#include "shell/window.h"
#include "util/result.h"

namespace tevra::shell {

// The page hears its window's focus changes under this event name; the payload is a boolean.
inline constexpr std::string_view kFocusChangedEvent = "tv://focus-changed";

// The readers of the core modules' own arguments. An event name is plain: letters, digits,
// "-", "/", ":" and "_".
Result<std::string> read_event_name(const nlohmann::json& value);
// A label, or {label}.
Result<std::string> read_event_target(const nlohmann::json& value);
// "light", "dark", or null for the system's.
Result<std::optional<Theme>> read_window_theme(const nlohmann::json& value);

std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_path_plugin();
// A plugin that answers every command with "not supported on this platform".
std::unique_ptr<Plugin> make_unsupported_plugin(std::string name);

// Every core module, in the order the shell sets them up.
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace tevra::shell
