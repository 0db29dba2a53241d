// Files to open from the command line and from a second start, held until the page takes
// them, then delivered as "file:open" events.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace tevra::app {

inline constexpr std::string_view kFileOpenEvent = "file:open";
inline constexpr std::string_view kSingleInstanceTarget = "app_lib::single_instance";

// The argument rule: the path (joined to `base` when given) when it names an existing file
// that is not a directory, after following links.
std::optional<std::string> existing_file_arg(const std::optional<std::filesystem::path>& base,
                                             std::string_view argument);

std::vector<std::string> collect_startup_paths(const std::vector<std::string>& args,
                                               std::size_t skip,
                                               const std::optional<std::filesystem::path>& base);
std::vector<std::string> collect_second_instance_paths(
    const std::vector<std::string>& args_after_first, const std::filesystem::path& base);

void handle_open_paths(const shell::AppHandle& app, std::vector<std::string> paths);
// Marks the page ready and answers what was queued.
std::vector<std::string> take_pending_open_files(const shell::AppHandle& app);

void focus_main_window(const shell::AppHandle& app);
void on_second_instance(const shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace tevra::app
