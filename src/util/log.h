// The application log. It has no outputs until the logging plugin installs them, so
// messages logged earlier in the start are discarded; a failing log never stops anything.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace spdlog::sinks {
class sink;
}

namespace tevra::log {

enum class Level { trace, debug, info, warn, error };

// The logging plugin's settings; everything not here is the plugin's default.
struct FileSettings {
  std::filesystem::path directory;  // the per-user log folder
  std::string file_name;            // "Tevra.log"
  std::size_t max_file_size = 200000;
};

// Installs standard output and the rotating log file, at warning level and above.
Status<> install(const FileSettings& settings);

// Installs the given sinks instead (tests).
void install_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks, Level level);

// Removes every output again (tests).
void uninstall();

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::warn))
    write(Level::warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::error))
    write(Level::error, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::info))
    write(Level::info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::debug))
    write(Level::debug, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tevra::log
