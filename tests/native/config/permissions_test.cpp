// The permission table of window "main": the catalogue's manifests, what the compiled-in
// capability resolves to, and the decision for callers of every kind.
#include "config/permissions.h"

#include <gtest/gtest.h>

#include "config/embedded_tables.h"

namespace tevra::config {
namespace {

const CommandAccessTable& main_table() {
  // The table is resolved once, on first use. A failure throws with the resolver's own text, so
  // the calling test reports the reason instead of working with an empty table.
  static const CommandAccessTable table = [] {
    auto resolved = resolve_capability(permission_catalogue(), generated::kCapabilityJson);
    if (!resolved) throw std::runtime_error(resolved.error());
    return std::move(*resolved);
  }();
  return table;
}

// The local caller in window "main", which is the one window that the compiled-in capability's
// grants name.
const shell::CommandCaller kMain{"main", "main", true, {}};

TEST(PermissionCatalogue, HoldsEveryManifestWithItsPermissionCount) {
  // The whole maps are compared later, so an added or missing manifest fails just like a wrong
  // count. "core" is listed with 0 because it is a manifest without permissions of its own.
  const std::map<std::string, std::size_t> expected = {{"clipboard-manager", 12},
                                                       {"core", 0},
                                                       {"core:app", 30},
                                                       {"core:event", 8},
                                                       {"core:image", 10},
                                                       {"core:menu", 44},
                                                       {"core:path", 16},
                                                       {"core:resources", 2},
                                                       {"core:tray", 24},
                                                       {"core:webview", 36},
                                                       {"core:window", 156},
                                                       {"deep-link", 8},
                                                       {"dialog", 10},
                                                       {"log", 2},
                                                       {"opener", 7},
                                                       {"updater", 8}};
  std::map<std::string, std::size_t> actual;
  std::size_t total = 0;
  for (const auto& [key, manifest] : permission_catalogue()) {
    actual[key] = manifest.permissions.size();
    total += manifest.permissions.size();
    // This holds for "core" too: a manifest without permissions still has a default set.
    EXPECT_EQ(manifest.default_set.identifier, "default") << key;
    for (const auto& [id, entry] : manifest.permissions) EXPECT_EQ(id, entry.identifier);
  }
  EXPECT_EQ(actual, expected);
  // The total follows from the counts above, so a permission added to a manifest means changing
  // its entry and this sum together.
  EXPECT_EQ(total, 373u);
}

TEST(PermissionCatalogue, DialogAliasesAndTheOpenerScope) {
  const auto& dialog = permission_catalogue().at("dialog");
  // The permission is named after ask but allows the command message. That is why
  // plugin:dialog|ask is refused in the decisions below while plugin:dialog|message is admitted.
  EXPECT_EQ(dialog.permissions.at("allow-ask").allowed_commands,
            std::vector<std::string>{"message"});
  // This denies the same command that allow-ask allows. A later test puts both into one capability
  // to see which one wins.
  EXPECT_EQ(dialog.permissions.at("deny-confirm").denied_commands,
            std::vector<std::string>{"message"});
  const auto& clipboard = permission_catalogue().at("clipboard-manager");
  EXPECT_EQ(clipboard.permissions.at("allow-write-text").allowed_commands,
            std::vector<std::string>{"write_text"});
  // With an empty default set, naming the clipboard's default grants nothing; a capability has to
  // list each clipboard permission it wants.
  EXPECT_TRUE(clipboard.default_set.members.empty());
  const auto& urls = permission_catalogue().at("opener").permissions.at("allow-default-urls");
  // This permission carries only a scope. It opens no command by itself but supplies the URL
  // patterns that show up again in the resolved table as the plugin's scope.
  EXPECT_TRUE(urls.allowed_commands.empty());
  ASSERT_TRUE(urls.scope);
  EXPECT_EQ(nlohmann::json(urls.scope->allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},
                                     {"url":"https://*"}])"));
}

TEST(CommandAccessTable, MainCapabilityResolvesToTheAllowedCommands) {
  const auto& table = main_table();
  std::map<std::string, std::size_t> per_plugin;
  for (const auto& [name, grants] : table.allowed) {
    // Each command must come out with a single grant, so permissions that allow the same command
    // may not leave duplicates behind. Stopping here also protects the front() below.
    ASSERT_EQ(grants.size(), 1u) << name;
    const CommandGrant& grant = grants.front();
    EXPECT_TRUE(grant.local);
    ASSERT_EQ(grant.windows.size(), 1u);
    EXPECT_EQ(grant.windows.front().text(), "main");
    EXPECT_TRUE(grant.webviews.empty());
    const auto bar = name.find('|');
    // "plugin:" is 7 characters long, so the plugin's name runs from there to the bar. In
    // "plugin:window|close" the bar is at 13, and substr(7, 6) gives "window".
    per_plugin[name.substr(7, bar - 7)] += 1;
  }
  EXPECT_EQ(table.allowed.size(), 112u);
  // The counts add up to the 112 commands checked above. The names lack the "core:" of the
  // catalogue's keys: the permissions of "core:window" govern commands that start with
  // "plugin:window|".
  EXPECT_EQ(per_plugin, (std::map<std::string, std::size_t>{{"app", 8},
                                                            {"clipboard-manager", 2},
                                                            {"deep-link", 1},
                                                            {"dialog", 3},
                                                            {"event", 4},
                                                            {"image", 5},
                                                            {"menu", 22},
                                                            {"opener", 2},
                                                            {"path", 8},
                                                            {"resources", 1},
                                                            {"tray", 12},
                                                            {"updater", 4},
                                                            {"webview", 5},
                                                            {"window", 35}}));
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  // While this is false, commands without the "plugin:" prefix need no grant from a local caller,
  // which is why fs_read_text_file is admitted below from either window.
  EXPECT_FALSE(table.check_app_commands);
  ASSERT_EQ(table.plugin_scopes.size(), 1u);
  // The four entries match the four URL patterns of the opener's allow-default-urls permission.
  EXPECT_EQ(table.plugin_scopes.at("opener").allow.size(), 4u);
  EXPECT_TRUE(table.plugin_scopes.at("opener").deny.empty());
}

TEST(CommandAccessTable, Decisions) {
  const shell::CommandCaller other_window{"settings", "settings", true, {}};
  // This caller has the same labels as kMain and differs in its origin, so a refusal cannot come
  // from the window.
  const shell::CommandCaller remote{"main", "main", false, "https://example.com/"};
  struct Case {
    const char* command;
    // The row keeps a reference, so the callers have to outlive the table; kMain and the two local
    // constants do.
    const shell::CommandCaller& caller;
    bool admitted;
  };
  // Several rows differ in one point only. Close fails where close passes, core:window is not
  // accepted as a plugin name in a command, and the log plugin is in the catalogue but refused
  // because the capability grants nothing from it.
  const Case cases[] = {
      {"plugin:window|close", kMain, true},
      {"plugin:window|destroy", kMain, true},
      {"plugin:window|set_theme", kMain, true},
      {"plugin:window|set_title", kMain, true},
      {"plugin:window|maximize", kMain, false},
      {"plugin:window|show", kMain, false},
      {"plugin:window|Close", kMain, false},
      {"plugin:log|log", kMain, false},
      {"plugin:clipboard-manager|write_text", kMain, true},
      {"plugin:clipboard-manager|read_text", kMain, false},
      {"plugin:clipboard-manager|read_image", kMain, true},
      {"plugin:opener|open_url", kMain, true},
      {"plugin:opener|reveal_item_in_dir", kMain, true},
      {"plugin:opener|open_path", kMain, false},
      {"plugin:dialog|message", kMain, true},
      {"plugin:dialog|open", kMain, true},
      {"plugin:dialog|save", kMain, true},
      {"plugin:dialog|ask", kMain, false},
      {"plugin:webview|set_webview_zoom", kMain, true},
      {"plugin:webview|create_webview", kMain, false},
      {"plugin:tray|new", kMain, true},
      {"plugin:menu|set_as_help_menu_for_nsapp", kMain, true},
      {"plugin:deep-link|get_current", kMain, true},
      {"plugin:deep-link|register", kMain, false},
      {"plugin:updater|download_and_install", kMain, true},
      {"plugin:core:window|close", kMain, false},
      {"plugin:window|close", other_window, false},
      {"plugin:window|close", remote, false},
      {"fs_read_text_file", kMain, true},
      {"fs_read_text_file", other_window, true},
      {"fs_read_text_file", remote, false},
      {"no_such_command", kMain, true},  // unchecked; the dispatcher answers "not found"
  };
  for (const Case& c : cases) {
    // decide_access returns a decision, not a plain bool; only its admitted member is compared
    // here.
    EXPECT_EQ(decide_access(main_table(), c.command, c.caller).admitted, c.admitted)
        << c.command << " from " << c.caller.window_label
        << (c.caller.local_origin ? "" : " (remote)");
  }
}

TEST(CommandAccessTable, DeniedGrantsWinAndRemoteGrantsNeedTheirUrl) {
  // The window patterns cover every caller used below: "ma?n" matches "main" and "aux-*" matches
  // "aux-1". A refusal in this test therefore has a cause other than the label.
  auto table = resolve_capability(permission_catalogue(), R"({
    "windows": ["ma?n", "aux-*"],
    "remote": {"urls": ["https://*.tevra.app/*"]},
    "permissions": ["dialog:allow-ask", "dialog:deny-confirm", "core:event:default"]
  })");
  ASSERT_TRUE(table) << table.error();
  const shell::CommandCaller ours{"aux-1", "aux-1", false, "https://docs.tevra.app/x"};
  const shell::CommandCaller theirs{"main", "main", false, "https://example.com/"};
  const shell::CommandCaller local{"main", "main", true, {}};
  // allow-ask and deny-confirm both come down to the command message, so it is both allowed and
  // denied for this caller, and the denial decides.
  EXPECT_FALSE(decide_access(*table, "plugin:dialog|message", ours).admitted);  // denied
  EXPECT_TRUE(decide_access(*table, "plugin:event|listen", ours).admitted);
  EXPECT_FALSE(decide_access(*table, "plugin:event|listen", theirs).admitted);
  EXPECT_FALSE(decide_access(*table, "plugin:event|listen", local).admitted);
  // A matching URL opens only what the capability's permissions name. An application command is
  // not among them and stays refused for a remote caller.
  EXPECT_FALSE(decide_access(*table, "fs_read_text_file", ours).admitted);
}

TEST(CommandAccessTable, RefusesCapabilitiesThatNameUnknownThings) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"windows":["main"],"permissions":["nothing:default"]})",
       "permission `nothing:default` names an unknown plugin `nothing`"},
      {R"({"windows":["main"],"permissions":["dialog:allow-everything"]})",
       "unknown permission `dialog:allow-everything`"},
      {R"({"windows":["main"],"permissions":["dialog"]})",
       "permission identifier `dialog` names no plugin"},
      {R"({"windows":["[main"],"permissions":[]})", "glob pattern `[main` has an unclosed class"},
      {R"({"windows":[""],"permissions":[]})", "empty glob pattern"},
  };
  // The first three rows fail on a permission and the last two on a window pattern. Those two list
  // no permissions at all, so the patterns are checked even when there is nothing to grant.
  for (const auto& [capability, message] : cases) {
    auto table = resolve_capability(permission_catalogue(), capability);
    // The capability is printed because the rows share one loop; without it a failure would not
    // show which row was accepted.
    ASSERT_FALSE(table) << capability;
    EXPECT_EQ(table.error(), message);
  }
}

TEST(PermissionAuthority, AnswersTheOpenerScope) {
  auto authority = build_permission_authority(generated::kCapabilityJson);
  ASSERT_TRUE(authority);
  // The authority is built from the same capability text as main_table() and hands the scope out
  // as a pair, allowed entries first and denied ones second.
  const auto [allow, deny] = (*authority)->plugin_scope("opener");
  ASSERT_EQ(allow.size(), 4u);
  // The first entry is the first pattern of the manifest, so the order is kept. The extra
  // parentheses stop the macro from splitting the braces at their comma.
  EXPECT_EQ(allow.front(), (nlohmann::json{{"url", "mailto:*"}}));
  EXPECT_TRUE(deny.empty());
  // A plugin without a scope answers an empty list and not an error.
  EXPECT_TRUE((*authority)->plugin_scope("dialog").first.empty());
}

}  // namespace
}  // namespace tevra::config
