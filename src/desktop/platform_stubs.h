// Commands whose features do not exist on this platform: the sync daemon (macOS only) and
// choosing the default app for markdown files. They answer their platform's refusal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "command/table.h"
#include "util/result.h"

namespace tevra::desktop {

// The operating system this build runs on, as refusals name it.
inline constexpr std::string_view kBuildOs = "linux";

// The sync sidecar's slot, a managed state. The sidecar ships for macOS only; here it never
// holds anything.
struct SidecarState {};

command::CommandError sync_unsupported();

// The enrolment request: any JSON object.
Result<nlohmann::json> read_enroll_request(const nlohmann::json& value);

void register_sync_commands(command::CommandTable& table);
void register_md_default_commands(command::CommandTable& table);

}  // namespace tevra::desktop
