#include "desktop/release_log.h"

#include "command/declared.h"
#include "desktop/command_decls.h"
#include "desktop/update_marker.h"
#include "util/json_read.h"
#include "util/log.h"

namespace tevra::desktop {

std::string sanitize_version_text(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= limit) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '+' || c == '-';
    if (kept) out += c;
  }
  return out;
}

std::string format_update_event_line(UpdateEvent event, std::string_view version) {
  const std::string clean = sanitize_version_text(version);
  switch (event) {
    case UpdateEvent::downloaded:
      return "[updater] downloaded " + clean + ", waiting for the user";
    case UpdateEvent::applying:
      return "[updater] user confirmed, applying " + clean;
  }
  return {};
}

void log_update_event(const shell::AppHandle& app, UpdateEvent event, std::string_view version) {
  log::warn(kReleaseLogTarget, "{}", format_update_event_line(event, version));
  if (event == UpdateEvent::applying) write_update_marker(app, version);
}

}  // namespace tevra::desktop

namespace tevra::desktop {

Result<UpdateEvent> read_update_event(const nlohmann::json& value) {
  const auto by_name = [](const std::string& name) -> Result<UpdateEvent> {
    if (name == "downloaded") return UpdateEvent::downloaded;
    if (name == "applying") return UpdateEvent::applying;
    return err("unknown variant `" + name + "`, expected `downloaded` or `applying`");
  };
  if (value.is_string()) return by_name(value.get<std::string>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    return by_name(value.begin().key());
  }
  return err(json_read::invalid_type(value, "string or map"));
}

void register_release_log_commands(command::CommandTable& table) {
  command::add_task<decl::LogUpdateEvent>(
      table, command::JobFailure::fixed(nullptr),
      [](const command::Host& host, const command::InvokeRequest&,
         decl::LogUpdateEvent::Args args) -> Result<command::TaskPlan, command::Rejection> {
        return command::TaskPlan{command::Job([app = shell::AppHandle::of(host), event = args.event,
                                               version = std::move(args.version)] {
                                   log_update_event(app, event, version);
                                   return command::answer(nullptr);
                                 }),
                                 true};
      });
}

}  // namespace tevra::desktop
