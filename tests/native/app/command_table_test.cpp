// The program's command table against the full list of commands the page may call: every
// name is registered exactly as the page spells it, except those whose subsystems are not
// part of the program yet, which answer "Command {} not found" until they are.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "test_support/fake_shell.h"

namespace tevra::app {
namespace {

const std::set<std::string> kPageCommands = {
    "file_menu_bind",
    "file_menu_create",
    "file_menu_install",
    "file_menu_set_recents",
    "fs_canonical_files_present",
    "fs_canonicalize",
    "fs_copy_file",
    "fs_create_dir_all",
    "fs_create_text_file",
    "fs_dir_exists",
    "fs_file_exists",
    "fs_move_dir",
    "fs_move_file",
    "fs_path_exists",
    "fs_read_binary_file",
    "fs_read_dir",
    "fs_read_text_file",
    "fs_rename_dir",
    "fs_rename_file",
    "fs_resolve_image_asset",
    "fs_scan_fingerprint",
    "fs_scan_tree",
    "fs_trash_dir",
    "fs_trash_file",
    "fs_unwatch_folder",
    "fs_update_watch_empty_dirs",
    "fs_watch_folder",
    "fs_write_binary_file",
    "fs_write_export_file",
    "fs_write_text_file",
    "git_commit_diff",
    "git_fetch",
    "git_file_log",
    "git_folder_repo_root",
    "git_index_matches_file",
    "git_index_version",
    "git_merge_ff",
    "git_range_diff",
    "git_repo_root",
    "git_working_diff",
    "git_working_diff_against",
    "html_frame_close",
    "html_frame_open",
    "local_search_baselines",
    "local_search_clear",
    "local_search_heads",
    "local_search_links",
    "local_search_register",
    "local_search_remove",
    "local_search_scan",
    "log_csp_violation",
    "log_update_event",
    "md_default_set",
    "md_default_status",
    "quit_ack",
    "quit_without_saving",
    "restart_for_update",
    "set_window_close_guard",
    "sync_conflicts",
    "sync_diagnostics",
    "sync_enroll",
    "sync_finish_folder_preparation",
    "sync_prepare_folders",
    "sync_profiles",
    "sync_remove_autostart",
    "sync_setup_present",
    "sync_start",
    "sync_status",
    "sync_stop",
    "sync_uninstall",
    "take_pending_open_files",
};

// Commands whose subsystems the program does not carry yet.
const std::set<std::string> kNotYetBuilt = {};

// Registered for tests driving the program; they refuse unless it runs under automation.
const std::set<std::string> kAutomationOnly = {"automation_menu_tree"};

TEST(CommandTable, RegistersThePagesCommandsByTheirExactNames) {
  ASSERT_EQ(kPageCommands.size(), 71u);
  const auto table = make_command_table();
  const std::vector<std::string> registered = table->names();
  std::set<std::string> expected;
  std::ranges::set_difference(kPageCommands, kNotYetBuilt, std::inserter(expected, expected.end()));
  expected.insert(kAutomationOnly.begin(), kAutomationOnly.end());
  EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), expected);

  testing::TestApp app;
  app.table = *table;
  for (const std::string& name : kAutomationOnly) {
    EXPECT_EQ(app.invoke(name).value, name + " is available under automation only");
  }
  for (const std::string& name : kNotYetBuilt) {
    const auto response = app.invoke(name);
    EXPECT_FALSE(app.last_handled) << name;
    EXPECT_EQ(response.value, "Command " + name + " not found");
  }
  for (const char* near_miss :
       {"Quit_ack", "quit_ack ", "quit_ac", "quit_acK", "", "sync_sto", "x234567",
        "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxyzabcde"}) {
    EXPECT_EQ(table->find(near_miss), nullptr) << near_miss;
  }
}

}  // namespace
}  // namespace tevra::app
