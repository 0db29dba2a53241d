// Files to open from the command line and from a second start, held until the page takes
// them, then delivered as "file:open" events. Paths that exist but are no regular file travel
// the same way, as "file:refused", so that the page can say why nothing opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace tevra::app {

inline constexpr std::string_view kFileOpenEvent = "file:open";
inline constexpr std::string_view kFileRefusedEvent = "file:refused";
inline constexpr std::string_view kSingleInstanceTarget = "app_lib::single_instance";

// What an argument names, after following links: a regular file to open; something else that
// exists (a folder, a FIFO, a device), which is refused with a notice and never opened, since
// reading a FIFO would block; or nothing (a flag, a link, a missing path), passed over quietly.
enum class ArgumentKind { kFile, kNotAFile, kNothing };

struct FileArgument {
  ArgumentKind kind = ArgumentKind::kNothing;
  std::string path;  // joined to `base` when given; empty for kNothing
};

// The argument rule. Looks at the path's type only: nothing is opened.
FileArgument file_argument(const std::optional<std::filesystem::path>& base,
                           std::string_view argument);

struct ArgumentPaths {
  std::vector<std::string> open;
  std::vector<std::string> refused;
};

ArgumentPaths collect_startup_paths(const std::vector<std::string>& args, std::size_t skip,
                                    const std::optional<std::filesystem::path>& base);
ArgumentPaths collect_second_instance_paths(const std::vector<std::string>& args_after_first,
                                            const std::filesystem::path& base);

void handle_open_paths(const shell::AppHandle& app, std::vector<std::string> paths);
void handle_refused_paths(const shell::AppHandle& app, std::vector<std::string> paths);
void handle_argument_paths(const shell::AppHandle& app, ArgumentPaths paths);
// Marks the page ready and answers what was queued.
std::vector<std::string> take_pending_open_files(const shell::AppHandle& app);
// Answers the refused paths queued so far. The page subscribes to "file:refused" and takes its
// pending files before this, so a path refused after the take arrives as an event instead.
std::vector<std::string> take_refused_open_files(const shell::AppHandle& app);

void focus_main_window(const shell::AppHandle& app);
void on_second_instance(const shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace tevra::app
