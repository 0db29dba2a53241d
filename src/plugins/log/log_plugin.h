// The logging plugin "log": standard output and a rotating file in the per-user log folder.
#pragma once

#include <memory>

#include "shell/plugin.h"
#include "util/log.h"

namespace tevra::plugins {

struct LogPluginSettings {
  log::Level level = log::Level::warn;
  std::size_t max_file_size = 200000;
};

std::unique_ptr<shell::Plugin> make_log_plugin(LogPluginSettings settings);

}  // namespace tevra::plugins
