// The plugin "updater": asks the release server for a newer release ("check"), downloads its
// package into the cache folder and keeps it only when its minisign signature holds with the
// configured key ("download"), and puts it in place of the program ("install"); the page then
// restarts the program through "restart_for_update". Settings: {"endpoints": [url], "pubkey"}.
// Under "--automation" the endpoint and key come from TEVRA_UPDATER_ENDPOINT and
// TEVRA_UPDATER_PUBKEY (plain http allowed to 127.0.0.1 only); without them nothing is offered.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace tevra::plugins {

std::unique_ptr<shell::Plugin> make_updater_plugin();

}  // namespace tevra::plugins
