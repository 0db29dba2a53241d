// The program's command tables against the command declarations: every declared command is
// registered under its exact name, with its declared handling, in the application's table or in
// its plugin's; nothing is registered that no declaration names.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/command_decls.h"
#include "command/declared.h"
#include "desktop/command_decls.h"
#include "test_support/fake_shell.h"

namespace tevra::app {
namespace {

using command::Declaration;
using Declared = std::map<std::string, const Declaration*>;

// The differences between what a table registers and what is declared for it, each named with
// the declaration file where there is one.
std::vector<std::string> differences(const command::CommandTable& table, const Declared& declared,
                                     std::string_view prefix) {
  // Messages are collected, not asserted here, so one run shows the whole gap between table and
  // declarations, with missing and mismatched commands first and undeclared ones after.
  std::vector<std::string> out;
  const std::vector<std::string> names = table.names();
  const std::set<std::string> registered(names.begin(), names.end());
  for (const auto& [name, declaration] : declared) {
    const auto* entry = table.find(name);
    // This test must come before the handling comparison: `entry` is read only in the else branch,
    // because the lookup of an unregistered name yields null.
    if (!registered.contains(name)) {
      out.push_back(std::string(prefix) + name + " is declared in " +
                    std::string(declaration->source) + " but not registered");
    } else if (entry->handling != declaration->handling) {
      out.push_back(std::string(prefix) + name + " runs otherwise than " +
                    std::string(declaration->source) + " declares");
    }
  }
  // The reverse direction. Together the two loops make an empty result mean that the two sets of
  // names are equal and the handlings agree.
  for (const std::string& name : registered) {
    if (!declared.contains(name)) {
      out.push_back(std::string(prefix) + name + " is registered but not declared");
    }
  }
  return out;
}

TEST(CommandTable, RegistersExactlyTheDeclaredCommands) {
  // Both maps keep pointers to the declarations, so the storage behind `command::declarations()`
  // has to outlive the loop that fills them.
  Declared application;
  std::map<std::string, Declared> by_plugin;
  for (const Declaration& declaration : command::declarations()) {
    // An empty plugin name means the application's own table. For a plugin, the subscript creates
    // its map at the first declaration that names it.
    Declared& into =
        declaration.plugin.empty() ? application : by_plugin[std::string(declaration.plugin)];
    into.emplace(std::string(declaration.name), &declaration);
  }

  std::vector<std::string> found = differences(*make_command_table(), application, "");
  for (const auto& plugin : make_plugins()) {
    const std::string name(plugin->name());
    // Puts a plugin's messages in the form in which its commands are invoked: `emit` of plugin
    // `event` reads `plugin:event|emit`.
    const std::string prefix = "plugin:" + name + "|";
    const auto declared = by_plugin.find(name);
    // A plugin without declarations is compared with an empty map, so whatever it registers is
    // reported as undeclared.
    for (std::string& difference :
         differences(plugin->commands(),
                     declared == by_plugin.end() ? Declared{} : declared->second, prefix)) {
      found.push_back(std::move(difference));
    }
    // Crossing off the plugins that exist leaves in `by_plugin` just the declarations whose plugin
    // the program never made, which the next loop reports.
    if (declared != by_plugin.end()) by_plugin.erase(declared);
  }
  for (const auto& [plugin, declared] : by_plugin) {
    for (const auto& [name, declaration] : declared) {
      found.push_back("plugin:" + plugin + "|" + name + " is declared in " +
                      std::string(declaration->source) + " but the program has no such plugin");
    }
  }
  // Comparing with an empty list, not checking a count, makes a failure print the messages
  // themselves.
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(CommandTable, NamesMatchExactlyAndAutomationCommandsRefuseOutsideIt) {
  const auto table = make_command_table();
  testing::TestApp app;
  app.table = *table;
  const std::string automation(desktop::decl::AutomationMenuTree::kName);
  // The refusal comes back as the command's answer, so the command is registered and reachable
  // here even though it does not do its work.
  EXPECT_EQ(app.invoke(automation).value, automation + " is available under automation only");
  // Changed case, a trailing space, a cut last letter and the empty string must all miss: the
  // lookup may not fold, trim or complete a name.
  for (const char* near_miss :
       {"Quit_ack", "quit_ack ", "quit_ac", "quit_acK", "", "sync_sto", "x234567",
        "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxyzabcde"}) {
    EXPECT_EQ(table->find(near_miss), nullptr) << near_miss;
  }
  // A hit in the same table shows that the misses above do not come from an empty table.
  EXPECT_NE(table->find(std::string(decl::TakePendingOpenFiles::kName)), nullptr);
}

}  // namespace
}  // namespace tevra::app
