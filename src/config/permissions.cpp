#include "config/permissions.h"

namespace tevra::config {
namespace {

// Admits the application's own commands from local pages, and the shell's event and window
// commands that the page's bridge relies on, for window "main" only.
class ClosedAuthority final : public shell::PermissionAuthority {
 public:
  shell::AccessDecision decide(std::string_view full_command,
                               const shell::CommandCaller& caller) const override {
    if (!caller.local_origin || caller.window_label != "main") return {false};
    if (full_command.rfind("plugin:", 0) != 0) return {true};
    static constexpr std::string_view kAdmitted[] = {
        "plugin:event|listen",  "plugin:event|unlisten", "plugin:event|emit",
        "plugin:event|emit_to", "plugin:window|close",   "plugin:window|destroy"};
    for (const std::string_view admitted : kAdmitted) {
      if (full_command == admitted) return {true};
    }
    return {false};
  }
  std::pair<std::vector<nlohmann::json>, std::vector<nlohmann::json>> plugin_scope(
      std::string_view) const override {
    return {};
  }
};

}  // namespace

Result<std::shared_ptr<const shell::PermissionAuthority>> build_permission_authority(
    std::string_view capability_json) {
  (void)capability_json;
  return std::shared_ptr<const shell::PermissionAuthority>(std::make_shared<ClosedAuthority>());
}

}  // namespace tevra::config
