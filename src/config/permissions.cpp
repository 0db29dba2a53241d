/*
 * Turns a capability's JSON into a table of granted commands and answers access questions from it.
 * The catalogue records what each plugin's permissions allow or deny, taken from the command
 * declarations and a fixed list. Resolving a capability compiles its patterns into one grant and
 * expands its permission identifiers, default sets included, into entries under full command
 * names. A call is then looked up by name and caller, denials first. The catalogue is built once
 * and shared, while each authority owns its table; a permission that cannot be resolved gives an
 * error, not a partial table.
 */
#include "config/permissions.h"

#include <algorithm>

#include "command/declared.h"
#include "util/fatal.h"

namespace tevra::config {
namespace {

using nlohmann::json;

// The commands the permission manifests name that this program does not carry. Their
// permissions exist so that a capability naming one resolves; a call of one is refused by the
// table, or answered as not supported on this platform. The commands the program carries come
// from their declarations (command::declarations()).
struct CommandsNotCarried {
  std::string_view key;
  // Commands here also get their allow permission put into the plugin's default set.
  std::vector<std::string_view> in_default_set;
  std::vector<std::string_view> outside_default_set;
};

const std::vector<CommandsNotCarried>& commands_not_carried() {
  static const std::vector<CommandsNotCarried> manifests = {
      {"clipboard-manager", {}, {"read_text", "write_image", "write_html", "clear"}},
      {"core:app",
       {},
       {"app_show", "app_hide", "fetch_data_store_identifiers", "remove_data_store",
        "default_window_icon", "set_app_theme", "set_dock_visibility"}},
      {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"core:menu",
       {"new", "prepend", "get", "popup", "set_as_app_menu", "set_as_window_menu",
        "set_accelerator", "set_as_windows_menu_for_nsapp", "is_checked", "set_checked",
        "set_icon"},
       {}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"},
       {}},
      {"core:webview",
       {},
       {"create_webview", "create_webview_window", "set_webview_size", "set_webview_position",
        "set_webview_focus", "set_webview_auto_resize", "set_webview_background_color", "reparent",
        "print", "webview_close", "webview_show", "webview_hide", "clear_all_browsing_data"}},
      {"core:window",
       {},
       {"create",
        "center",
        "request_user_attention",
        "set_enabled",
        "set_resizable",
        "set_maximizable",
        "set_minimizable",
        "set_closable",
        "maximize",
        "unmaximize",
        "show",
        "hide",
        "set_decorations",
        "set_shadow",
        "set_effects",
        "set_always_on_top",
        "set_always_on_bottom",
        "set_visible_on_all_workspaces",
        "set_content_protected",
        "set_size",
        "set_min_size",
        "set_max_size",
        "set_size_constraints",
        "set_position",
        "set_fullscreen",
        "set_simple_fullscreen",
        "set_focusable",
        "set_skip_taskbar",
        "set_cursor_grab",
        "set_cursor_visible",
        "set_cursor_icon",
        "set_cursor_position",
        "set_ignore_cursor_events",
        "start_dragging",
        "start_resize_dragging",
        "set_progress_bar",
        "set_badge_count",
        "set_overlay_icon",
        "set_badge_label",
        "set_icon",
        "set_title_bar_style",
        "toggle_maximize",
        "set_background_color"}},
      {"deep-link", {}, {"register", "unregister", "is_registered"}},
      {"log", {"log"}, {}},
      {"opener", {}, {"open_path"}},
  };
  return manifests;
}

// Turns a command name into the form used in permission identifiers: `set_as_app_menu` becomes
// `set-as-app-menu`.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Records an allow and a deny permission that are named after `alias` but act on `command`. Alias
// `a_b` with command `c` gives `allow-a-b`, which allows `c` and not `a_b`. An existing pair of
// the same name is overwritten.
void add_command_pair(PluginPermissions& manifest, std::string_view alias,
                      std::string_view command) {
  const std::string allow = "allow-" + dashed(alias);
  const std::string deny = "deny-" + dashed(alias);
  manifest.permissions[allow] = PermissionEntry{allow, {std::string(command)}, {}, std::nullopt};
  manifest.permissions[deny] = PermissionEntry{deny, {}, {std::string(command)}, std::nullopt};
}

// Works in a fixed order: the commands not carried are checked against the declared ones, so those
// have to be in place first.
PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  // Returns the plugin's manifest, creating it on first use, so that several commands share one.
  // References into a std::map survive later insertions.
  const auto manifest = [&catalogue](std::string_view key) -> PluginPermissions& {
    auto [it, added] = catalogue.try_emplace(std::string(key));
    if (added) it->second.default_set.identifier = "default";
    return it->second;
  };
  for (const command::Declaration& declared : command::declarations()) {
    if (declared.plugin.empty()) continue;  // the application's own commands need no grant
    PluginPermissions& plugin = manifest(declared.manifest);
    add_command_pair(plugin, declared.name, declared.name);
    // Ask and confirm dialogs are message dialogs with other buttons.
    for (const std::string_view alias : declared.also_granted_by) {
      add_command_pair(plugin, alias, declared.name);
    }
    // Only the permission under the command's own name goes into the default set here, not those
    // of its aliases.
    if (declared.in_default_set) {
      plugin.default_set.members.push_back("allow-" + dashed(declared.name));
    }
  }
  for (const CommandsNotCarried& missing : commands_not_carried()) {
    PluginPermissions& plugin = manifest(missing.key);
    const auto add = [&](std::string_view command) {
      // `add_command_pair` would silently replace the declared permission, so an overlap is
      // reported as fatal here. Aliases count too, as they fill the same map.
      if (plugin.permissions.contains("allow-" + dashed(command))) {
        fatal("command " + std::string(command) + " of " + std::string(missing.key) +
              " is declared, and listed as not carried too");
      }
      add_command_pair(plugin, command, command);
    };
    for (const std::string_view command : missing.in_default_set) {
      add(command);
      plugin.default_set.members.push_back("allow-" + dashed(command));
    }
    for (const std::string_view command : missing.outside_default_set) add(command);
  }

  PluginPermissions& opener = manifest("opener");
  // Names no commands and carries only a scope, so granting it opens no command but adds these
  // four URL patterns to the opener's allow list.
  opener.permissions["allow-default-urls"] =
      PermissionEntry{"allow-default-urls",
                      {},
                      {},
                      ScopeLists{{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}},
                                  json{{"url", "http://*"}}, json{{"url", "https://*"}}},
                                 {}}};
  opener.default_set.members.emplace_back("allow-default-urls");

  PluginPermissions core;
  // These members contain a colon, so `Resolver::grant` takes them as full identifiers instead of
  // prefixing them with `core:`. Each needs a manifest in the catalogue, or a capability that asks
  // for `core:default` fails as a whole.
  core.default_set = {"default",
                      "",
                      {"core:path:default", "core:event:default", "core:window:default",
                       "core:webview:default", "core:app:default", "core:image:default",
                       "core:resources:default", "core:menu:default", "core:tray:default"}};
  catalogue.emplace("core", std::move(core));
  return catalogue;
}

// "core:window:allow-close" -> ("core:window", "allow-close"); "core:default" -> ("core",
// "default"); "dialog:default" -> ("dialog", "default").
Result<std::pair<std::string, std::string>> split_identifier(std::string_view identifier) {
  constexpr std::string_view kCore = "core:";
  // Core modules have a colon inside their key, so the prefix is cut off first and the split is
  // made at the next colon; otherwise `core:window:default` would name a plugin `core`.
  if (identifier.substr(0, kCore.size()) == kCore) {
    const std::string_view rest = identifier.substr(kCore.size());
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::pair{std::string("core"), std::string(rest)};
    return std::pair{std::string(kCore) + std::string(rest.substr(0, colon)),
                     std::string(rest.substr(colon + 1))};
  }
  const auto colon = identifier.find(':');
  // Refuses `dialog`, `:default` and `dialog:`. Further colons stay in the name: `a:b:c` becomes
  // `a` and `b:c`.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size()) {
    return err("permission identifier `" + std::string(identifier) + "` names no plugin");
  }
  return std::pair{std::string(identifier.substr(0, colon)),
                   std::string(identifier.substr(colon + 1))};
}

// The plugin name in a full command name: a core module's key without "core:".
std::string command_plugin_name(std::string_view key) {
  constexpr std::string_view kCore = "core:";
  return std::string(key.substr(0, kCore.size()) == kCore ? key.substr(kCore.size()) : key);
}

// Expands permission identifiers into a command access table, giving every command it reaches the
// same grant. Calls of `grant` add up; `take` moves the table out and so comes last. The catalogue
// is held by reference and must outlive the resolver.
class Resolver {
 public:
  Resolver(const PermissionCatalogue& catalogue, CommandGrant grant)
      : catalogue_(catalogue), grant_(std::move(grant)) {}

  // Calls itself on each member of a default set and applies a plain permission directly. What was
  // applied before a failing member stays in the table, so the caller must discard the resolver on
  // an error.
  Status<> grant(std::string_view identifier, int depth = 0) {
    // A capability's own entries start at depth 0, so eight levels of nesting pass and the ninth
    // is refused. Going from `core:default` through `core:window:default` to one of that module's
    // permissions uses depths 0 to 2. The limit also ends a set that contains itself.
    if (depth > 8) return err("permission set `" + std::string(identifier) + "` nests too deep");
    auto split = split_identifier(identifier);
    if (!split) return Err{split.error()};
    const auto& [key, name] = *split;
    const auto manifest = catalogue_.find(key);
    if (manifest == catalogue_.end()) {
      return err("permission `" + std::string(identifier) + "` names an unknown plugin `" + key +
                 "`");
    }
    if (name == manifest->second.default_set.identifier) {
      for (const std::string& member : manifest->second.default_set.members) {
        const std::string full =
            member.find(':') == std::string::npos ? key + ":" + member : member;
        if (auto done = grant(full, depth + 1); !done) return done;
      }
      return ok_status();
    }
    const auto entry = manifest->second.permissions.find(name);
    if (entry == manifest->second.permissions.end()) {
      return err("unknown permission `" + std::string(identifier) + "`");
    }
    apply(key, entry->second);
    return ok_status();
  }

  CommandAccessTable take() { return std::move(table_); }

 private:
  // Writes the permission under the names that calls use: key `core:window` and command `close`
  // give `plugin:window|close`. Scopes go under the unshortened key, `core:window`.
  void apply(const std::string& key, const PermissionEntry& entry) {
    const std::string prefix = "plugin:" + command_plugin_name(key) + "|";
    // One capability gives one grant per command, however often its permissions name it.
    for (const std::string& command : entry.allowed_commands) {
      auto& grants = table_.allowed[prefix + command];
      if (grants.empty()) grants.push_back(grant_);
    }
    for (const std::string& command : entry.denied_commands) {
      auto& grants = table_.denied[prefix + command];
      if (grants.empty()) grants.push_back(grant_);
    }
    if (entry.scope) {
      ScopeLists& lists = table_.plugin_scopes[key];
      for (const json& value : entry.scope->allow) {
        // Several permissions may bring the same value; it is kept once, in order of first
        // appearance.
        if (std::find(lists.allow.begin(), lists.allow.end(), value) == lists.allow.end())
          lists.allow.push_back(value);
      }
      for (const json& value : entry.scope->deny) {
        if (std::find(lists.deny.begin(), lists.deny.end(), value) == lists.deny.end())
          lists.deny.push_back(value);
      }
    }
  }

  const PermissionCatalogue& catalogue_;
  CommandGrant grant_;
  CommandAccessTable table_;
};

// Reads the member `key` as a list of glob patterns. A missing member gives an empty list, which
// matches nothing, while a member of the wrong type or a pattern that does not compile is an
// error.
Result<std::vector<util::GlobPattern>> compile_patterns(const json& capability, const char* key) {
  std::vector<util::GlobPattern> out;
  if (!capability.contains(key)) return out;
  const json& list = capability.at(key);
  if (!list.is_array()) return err(std::string("capability member `") + key + "` is not a list");
  for (const json& item : list) {
    if (!item.is_string()) {
      return err(std::string("capability member `") + key + "` holds a non-string pattern");
    }
    auto pattern = util::GlobPattern::compile(item.get<std::string>());
    if (!pattern) return Err{pattern.error()};
    out.push_back(std::move(*pattern));
  }
  return out;
}

bool any_matches(const std::vector<util::GlobPattern>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const util::GlobPattern& p) { return p.matches(text); });
}

// A grant applies when the caller's origin is of the same kind, a remote caller's URL matches a
// pattern, and the window or the web view label matches. One label is enough: a grant with `main`
// under `windows` and nothing under `webviews` covers every web view in that window. With both
// lists empty it covers no caller.
bool grant_matches(const CommandGrant& grant, const shell::CommandCaller& caller) {
  if (grant.local != caller.local_origin) return false;
  if (!grant.local && !any_matches(grant.remote_urls, caller.remote_url)) return false;
  return any_matches(grant.windows, caller.window_label) ||
         any_matches(grant.webviews, caller.webview_label);
}

bool table_matches(const std::map<std::string, std::vector<CommandGrant>>& map,
                   std::string_view command, const shell::CommandCaller& caller) {
  const auto it = map.find(std::string(command));
  if (it == map.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& grant) { return grant_matches(grant, caller); });
}

class TableAuthority final : public shell::PermissionAuthority {
 public:
  explicit TableAuthority(CommandAccessTable table) : table_(std::move(table)) {}

  shell::AccessDecision decide(std::string_view full_command,
                               const shell::CommandCaller& caller) const override {
    return decide_access(table_, full_command, caller);
  }

  // Returns copies of the allow and deny lists under a catalogue key such as `opener`; a plugin
  // without a scope gives two empty lists.
  std::pair<std::vector<json>, std::vector<json>> plugin_scope(
      std::string_view plugin) const override {
    const auto it = table_.plugin_scopes.find(std::string(plugin));
    if (it == table_.plugin_scopes.end()) return {};
    return {it->second.allow, it->second.deny};
  }

 private:
  CommandAccessTable table_;
};

}  // namespace

const PermissionCatalogue& permission_catalogue() {
  static const PermissionCatalogue catalogue = build_catalogue();
  return catalogue;
}

Result<CommandAccessTable> resolve_capability(const PermissionCatalogue& catalogue,
                                              std::string_view capability_json) {
  json capability;
  try {
    capability = json::parse(capability_json);
  } catch (const std::exception& e) {
    return err(std::string("invalid capability: ") + e.what());
  }
  if (!capability.is_object()) return err("invalid capability: not an object");

  CommandGrant grant;
  grant.local = capability.value("local", true);
  auto windows = compile_patterns(capability, "windows");
  if (!windows) return Err{windows.error()};
  grant.windows = std::move(*windows);
  auto webviews = compile_patterns(capability, "webviews");
  if (!webviews) return Err{webviews.error()};
  grant.webviews = std::move(*webviews);
  if (capability.contains("remote")) {
    auto urls = compile_patterns(capability.at("remote"), "urls");
    if (!urls) return Err{urls.error()};
    // A grant is either local or remote: a non-empty URL list makes it remote whatever `local`
    // said, and local pages then no longer match it. An empty list changes nothing.
    if (!urls->empty()) {
      grant.local = false;
      grant.remote_urls = std::move(*urls);
    }
  }

  const json permissions = capability.value("permissions", json::array());
  if (!permissions.is_array()) return err("invalid capability: `permissions` is not a list");
  // The grant is moved in here and copied for each command, so its patterns and origin have to be
  // complete by now. Without any permissions the table stays empty and allows no plugin command.
  Resolver resolver(catalogue, std::move(grant));
  for (const json& permission : permissions) {
    if (!permission.is_string()) {
      return err("invalid capability: permission " + permission.dump() + " is not an identifier");
    }
    if (auto done = resolver.grant(permission.get<std::string>()); !done) return Err{done.error()};
  }
  return resolver.take();
}

shell::AccessDecision decide_access(const CommandAccessTable& table, std::string_view full_command,
                                    const shell::CommandCaller& caller) {
  constexpr std::string_view kPluginPrefix = "plugin:";
  const bool app_command = full_command.substr(0, kPluginPrefix.size()) != kPluginPrefix;
  // Names without the `plugin:` prefix are the application's own. From a local page they pass
  // without a lookup unless the table asks for one; from a remote page they go through both lists.
  if (app_command && caller.local_origin && !table.check_app_commands) return {true};
  // A matching denial wins over any allowance, and a command found in neither list is refused.
  if (table_matches(table.denied, full_command, caller)) return {false};
  return {table_matches(table.allowed, full_command, caller)};
}

Result<std::shared_ptr<const shell::PermissionAuthority>> build_permission_authority(
    std::string_view capability_json) {
  auto table = resolve_capability(permission_catalogue(), capability_json);
  if (!table) return Err{table.error()};
  return std::shared_ptr<const shell::PermissionAuthority>(
      std::make_shared<TableAuthority>(std::move(*table)));
}

}  // namespace tevra::config
