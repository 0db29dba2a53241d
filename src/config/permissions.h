// The permission table of window "main": the catalogue of every plugin's permissions, the
// capability that grants some of them to window "main", and the command access table they
// resolve to. The shell asks the authority built from it before any plugin command runs.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "util/glob.h"
#include "util/result.h"

namespace tevra::config {

// An allow list and a deny list of scope values (for the opener: {"url": "<pattern>"}).
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed_commands;  // bare command names
  std::vector<std::string> denied_commands;
  std::optional<ScopeLists> scope;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same plugin; for "core", the default sets of its modules.
  std::vector<std::string> members;
};

struct PluginPermissions {
  PermissionGroup default_set;
  std::map<std::string, PermissionEntry> permissions;
};

// Plugin key ("dialog", "core:window" ...) to its manifest.
using PermissionCatalogue = std::map<std::string, PluginPermissions>;

struct CommandGrant {
  bool local = true;  // otherwise remote, for URLs matching `remote_urls`
  std::vector<util::GlobPattern> remote_urls;
  std::vector<util::GlobPattern> windows;
  std::vector<util::GlobPattern> webviews;
  std::optional<std::string> scope;  // a key of `CommandAccessTable::command_scopes`
};

struct CommandAccessTable {
  // Full command name ("plugin:window|close") to its grants.
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::string, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> plugin_scopes;  // by plugin key
  // Whether the application's own commands from local pages are looked up too.
  bool check_app_commands = false;
};

// The manifests of the shell's plugins and of its core modules.
const PermissionCatalogue& permission_catalogue();

// Resolves a capability (the JSON of config/capabilities/*.json) against the catalogue.
Result<CommandAccessTable> resolve_capability(const PermissionCatalogue& catalogue,
                                              std::string_view capability_json);

// The decision of one call against a table, as the shell's authority makes it.
shell::AccessDecision decide_access(const CommandAccessTable& table, std::string_view full_command,
                                    const shell::CommandCaller& caller);

Result<std::shared_ptr<const shell::PermissionAuthority>> build_permission_authority(
    std::string_view capability_json);

}  // namespace tevra::config
