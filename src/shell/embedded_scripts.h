// Page scripts the shell installs, kept as scripts and embedded at build time
// (tools/embed_text.cmake): the page's side of the bridge, bridge-script.js, lives with the page
// (web/src/lib/platform/bridge/), where the page's tools lint and test it; the shell's own
// scripts live in src/shell/scripts/.
#pragma once

#include <string_view>

namespace tevra::shell::generated {

std::string_view bridge_script();
// scripts/startup-probe.js
std::string_view startup_probe_script();

}  // namespace tevra::shell::generated
