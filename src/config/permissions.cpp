#include "config/permissions.h"

namespace tevra::config {
namespace {

// Admits the application's own commands from local pages and no plugin command yet.
class ClosedAuthority final : public shell::PermissionAuthority {
 public:
  shell::AccessDecision decide(std::string_view full_command,
                               const shell::CommandCaller& caller) const override {
    const bool plugin = full_command.rfind("plugin:", 0) == 0;
    return {!plugin && caller.local_origin};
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
