// The page's side of the bridge (web/src/lib/platform/bridge/bridge-script.js), embedded at build
// time so that the page's own tools lint and test it.
#pragma once

#include <string_view>

namespace tevra::shell::generated {

std::string_view bridge_script();

}  // namespace tevra::shell::generated
