#include "config/permissions.h"

#include <algorithm>

namespace tevra::config {
namespace {

using nlohmann::json;

// One manifest as it is written: the plugin's commands (each gets an allow- and a deny-
// permission) and the members of its default set.
struct ManifestSource {
  std::string_view key;
  std::vector<std::string_view> commands;
  std::vector<std::string_view> default_members;
};

const std::vector<ManifestSource>& manifest_sources() {
  static const std::vector<ManifestSource> sources = {
      {"clipboard-manager",
       {"write_text", "read_text", "read_image", "write_image", "write_html", "clear"},
       {}},
      {"core:app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "app_show", "app_hide",
        "fetch_data_store_identifiers", "remove_data_store", "default_window_icon", "set_app_theme",
        "set_dock_visibility", "register_listener", "remove_listener", "supports_multiple_windows"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event",
       {"listen", "unlisten", "emit", "emit_to"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
        "create_webview", "create_webview_window", "set_webview_size", "set_webview_position",
        "set_webview_focus", "set_webview_auto_resize", "set_webview_zoom",
        "set_webview_background_color", "reparent", "print", "webview_close", "webview_show",
        "webview_hide", "clear_all_browsing_data"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "is_always_on_top",
        "activity_name",
        "scene_identifier",
        "internal_toggle_maximize",
        "create",
        "center",
        "request_user_attention",
        "set_enabled",
        "set_resizable",
        "set_maximizable",
        "set_minimizable",
        "set_closable",
        "set_title",
        "maximize",
        "unmaximize",
        "minimize",
        "unminimize",
        "show",
        "hide",
        "close",
        "destroy",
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
        "set_focus",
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
        "set_theme",
        "toggle_maximize",
        "set_background_color"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"deep-link",
       {"get_current", "register", "unregister", "is_registered"},
       {"allow-get-current"}},
      {"log", {"log"}, {"allow-log"}},
      {"updater",
       {"check", "download", "install", "download_and_install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  return sources;
}

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void add_command_pair(PluginPermissions& manifest, std::string_view alias,
                      std::string_view command) {
  const std::string allow = "allow-" + dashed(alias);
  const std::string deny = "deny-" + dashed(alias);
  manifest.permissions[allow] = PermissionEntry{allow, {std::string(command)}, {}, std::nullopt};
  manifest.permissions[deny] = PermissionEntry{deny, {}, {std::string(command)}, std::nullopt};
}

PluginPermissions manifest_of(const ManifestSource& source) {
  PluginPermissions manifest;
  manifest.default_set.identifier = "default";
  for (const auto member : source.default_members) {
    manifest.default_set.members.emplace_back(member);
  }
  for (const auto command : source.commands) add_command_pair(manifest, command, command);
  return manifest;
}

PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  for (const ManifestSource& source : manifest_sources()) {
    catalogue.emplace(std::string(source.key), manifest_of(source));
  }

  // Ask and confirm dialogs are message dialogs with other buttons.
  PluginPermissions dialog;
  dialog.default_set = {"default", "", {"allow-message", "allow-save", "allow-open"}};
  for (const auto command : {"message", "save", "open"}) add_command_pair(dialog, command, command);
  add_command_pair(dialog, "ask", "message");
  add_command_pair(dialog, "confirm", "message");
  catalogue.emplace("dialog", std::move(dialog));

  PluginPermissions opener;
  opener.default_set = {
      "default", "", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}};
  for (const auto command : {"open_url", "open_path", "reveal_item_in_dir"}) {
    add_command_pair(opener, command, command);
  }
  opener.permissions["allow-default-urls"] =
      PermissionEntry{"allow-default-urls",
                      {},
                      {},
                      ScopeLists{{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}},
                                  json{{"url", "http://*"}}, json{{"url", "https://*"}}},
                                 {}}};
  catalogue.emplace("opener", std::move(opener));

  PluginPermissions core;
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
  if (identifier.substr(0, kCore.size()) == kCore) {
    const std::string_view rest = identifier.substr(kCore.size());
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::pair{std::string("core"), std::string(rest)};
    return std::pair{std::string(kCore) + std::string(rest.substr(0, colon)),
                     std::string(rest.substr(colon + 1))};
  }
  const auto colon = identifier.find(':');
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

class Resolver {
 public:
  Resolver(const PermissionCatalogue& catalogue, CommandGrant grant)
      : catalogue_(catalogue), grant_(std::move(grant)) {}

  Status<> grant(std::string_view identifier, int depth = 0) {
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
    if (!urls->empty()) {
      grant.local = false;
      grant.remote_urls = std::move(*urls);
    }
  }

  const json permissions = capability.value("permissions", json::array());
  if (!permissions.is_array()) return err("invalid capability: `permissions` is not a list");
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
  if (app_command && caller.local_origin && !table.check_app_commands) return {true};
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
