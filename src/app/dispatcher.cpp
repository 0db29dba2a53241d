/*
 * Decides whether a name is a known command and sends the request to its arm. A name must pass two
 * gates: the compiled-in names grouped by length, then the table that the subsystems filled.
 * Direct arms run within the call, while task arms take the request over and answer later through
 * run_task. The grouped names and the list from command_names hold the same 71 entries but are
 * separate, so a new command has to be added to both and registered in the table as well.
 */
#include "app/dispatcher.h"

#include <cstring>
#include <vector>

namespace tevra::app {
namespace {

// Names grouped by length, 8 to 30 bytes: one bounds check and one indexed jump choose the few
// candidates a name is compared with, whole and byte for byte.
constexpr std::size_t kShortest = 8;
// Both bounds set the number of rows, 30 - 8 + 1 = 23, and the range check in is_command_name. A
// longer or shorter command needs its bound moved and the rows in between filled in, even if they
// are empty.
constexpr std::size_t kLongest = 30;

// The row is the length minus 8: "quit_ack" has 8 bytes and sits in row 0, "git_fetch" has 9 and
// sits in row 1. Empty rows such as 25 and 27 must stay, or the rows after them would shift. Each
// name must have exactly its row's length, because the comparison reads as many bytes as the
// requested name has and does not look at the candidate's own size. A name in the wrong row would
// not be found, and a shorter one would be read past its end.
const std::vector<std::string_view> kNamesByLength[kLongest - kShortest + 1] = {
    /* 8 */ {"quit_ack"},
    /* 9 */ {"git_fetch", "sync_stop"},
    /* 10 */ {"sync_start"},
    /* 11 */ {"fs_move_dir", "fs_read_dir", "sync_enroll", "sync_status"},
    /* 12 */
    {"fs_copy_file", "fs_move_file", "fs_scan_tree", "fs_trash_dir", "git_file_log",
     "git_merge_ff"},
    /* 13 */ {"fs_dir_exists", "fs_rename_dir", "fs_trash_file", "git_repo_root", "sync_profiles"},
    /* 14 */
    {"file_menu_bind", "fs_file_exists", "fs_path_exists", "fs_rename_file", "git_range_diff",
     "md_default_set", "sync_conflicts", "sync_uninstall"},
    /* 15 */ {"fs_canonicalize", "fs_watch_folder", "git_commit_diff", "html_frame_open"},
    /* 16 */
    {"file_menu_create", "git_working_diff", "html_frame_close", "log_update_event",
     "sync_diagnostics"},
    /* 17 */
    {"file_menu_install", "fs_create_dir_all", "fs_read_text_file", "fs_unwatch_folder",
     "git_index_version", "local_search_scan", "log_csp_violation", "md_default_status"},
    /* 18 */
    {"fs_write_text_file", "local_search_clear", "local_search_heads", "local_search_links",
     "restart_for_update", "sync_setup_present"},
    /* 19 */
    {"fs_create_text_file", "fs_read_binary_file", "fs_scan_fingerprint", "local_search_remove",
     "quit_without_saving"},
    /* 20 */
    {"fs_write_binary_file", "fs_write_export_file", "git_folder_repo_root",
     "sync_prepare_folders"},
    /* 21 */ {"file_menu_set_recents", "local_search_register", "sync_remove_autostart"},
    /* 22 */
    {"fs_resolve_image_asset", "git_index_matches_file", "local_search_baselines",
     "set_window_close_guard"},
    /* 23 */ {"take_pending_open_files"},
    /* 24 */ {"git_working_diff_against"},
    /* 25 */ {},
    /* 26 */ {"fs_canonical_files_present", "fs_update_watch_empty_dirs"},
    /* 27 */ {},
    /* 28 */ {},
    /* 29 */ {},
    /* 30 */ {"sync_finish_folder_preparation"},
};

}  // namespace

// The whole list in alphabetical order, for callers that need to go through the names;
// is_command_name does not use it. It is built at the first call and lives until the program ends,
// so the reference can be kept. The count is part of the return type: one name too many fails to
// compile, but one too few leaves an empty name at the end without an error.
const std::array<std::string_view, 71>& command_names() {
  static const std::array<std::string_view, 71> names = {"file_menu_bind",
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
                                                         "take_pending_open_files"};
  return names;
}

bool is_command_name(std::string_view name) {
  // This must come before the subtraction below. Sizes are unsigned, so a name of 5 bytes would
  // give 5 - 8, wrap to a huge index and read far outside the array. It also turns away the empty
  // name.
  if (name.size() < kShortest || name.size() > kLongest) return false;
  // Only names of equal length are tried. "fs_read_dir" has 11 bytes, so row 3 is used and at most
  // four candidates are compared. A length with an empty row, such as 25, falls straight through
  // to false.
  for (const std::string_view candidate : kNamesByLength[name.size() - kShortest]) {
    // memcmp suits string_view, which need not be terminated. The match is exact, including case,
    // so "Quit_ack" is refused.
    if (std::memcmp(candidate.data(), name.data(), name.size()) == 0) return true;
  }
  return false;
}

// False means the command is unknown and the request is still whole, so the caller can answer it.
// True means an arm has taken charge of it, not that it succeeded or has already been answered: a
// task may still be running.
bool dispatch_command(const shell::AppHandle& app, const CommandTable& table,
                      shell::InvokeRequest& request) {
  // A command registered in the table but absent from the grouped names is refused here and never
  // reaches its arm.
  if (!is_command_name(request.command)) return false;
  // A command whose subsystem is not part of this build is unknown as well.
  const CommandTable::Entry* entry = table.find(request.command);
  if (!entry) return false;
  switch (entry->handling) {
    // Both direct kinds are handled alike at this point; the distinction between them has no
    // effect in this switch.
    case CommandTable::Handling::inline_arm:
    case CommandTable::Handling::sync_arm:
      // A payload that is not JSON fails the first key an arm reads (Args); an arm that reads
      // nothing answers as usual.
      (void)shell::parse_body(request.body);
      // The arm runs on the calling thread and returns before dispatch does, so a slow one holds
      // that thread up.
      entry->direct(app, request);
      break;
    case CommandTable::Handling::task:
      // The task outlives this call, so the request moves into shared ownership. The caller's
      // object is left moved from and must not be used for an answer afterwards. The body is not
      // parsed here, because run_task does that inside the task and keeps large payloads off this
      // thread.
      run_task(app, *entry, std::make_shared<shell::InvokeRequest>(std::move(request)));
      break;
  }
  return true;
}

}  // namespace tevra::app
