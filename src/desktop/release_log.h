// The updater's lines in the application log.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "util/result.h"

namespace tevra::desktop {

inline constexpr std::string_view kReleaseLogTarget = "app_lib::release_log";

enum class UpdateEvent { downloaded, applying };

// The event as the page names it: "downloaded" or "applying", or a map whose one key names it.
Result<UpdateEvent> read_update_event(const nlohmann::json& value);

// Keeps ASCII letters, digits, ".", "+" and "-", at most `limit` of them.
std::string sanitize_version_text(std::string_view text, std::size_t limit = 64);

std::string format_update_event_line(UpdateEvent event, std::string_view version);

// Logs the event; "applying" also writes the update marker. Never fails.
void log_update_event(const shell::AppHandle& app, UpdateEvent event, std::string_view version);

}  // namespace tevra::desktop

namespace tevra::command {
class CommandTable;
}

namespace tevra::desktop {

void register_release_log_commands(command::CommandTable& table);

}  // namespace tevra::desktop
