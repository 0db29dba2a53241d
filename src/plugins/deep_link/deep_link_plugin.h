// The plugin "deep-link": the program's URL schemes (from its settings, {"desktop":
// {"schemes": [...]}}) arrive as command-line arguments, of this start or of a second one.
// "get_current" answers the links of the latest start that had any (null before); a second
// start's links are also sent to the page as the event "deep-link://new-url" with the list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace tevra::plugins {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The arguments that are well-formed URLs of one of `schemes` (compared ignoring case).
std::vector<std::string> deep_links_in(const std::vector<std::string>& args,
                                       const std::vector<std::string>& schemes);

// Hands a second start's arguments (its program path first) to the deep-link plugin, if the
// application has one.
void forward_args_to_deep_links(const shell::AppHandle& app, const std::vector<std::string>& args);

std::unique_ptr<shell::Plugin> make_deep_link_plugin();

}  // namespace tevra::plugins
