/*
 * Puts the logger behind a shell plugin: initialization joins the app's log folder, the product
 * name and the size limit into file settings, and what log::install returns becomes the plugin's
 * own result.
 */
#include "plugins/log/log_plugin.h"

#include "shell/app.h"

namespace tevra::plugins {
namespace {

class LogPlugin final : public shell::Plugin {
 public:
  explicit LogPlugin(LogPluginSettings settings) : settings_(settings) {}

  std::string_view name() const override { return "log"; }

  Status<> initialize(const shell::AppHandle& app, const nlohmann::json&) override {
    auto directory = app.app_log_dir();
    // Without a log folder nothing is installed, and the folder's error goes back to the shell.
    if (!directory) return Err{directory.error()};
    log::FileSettings file;
    file.directory = *directory;
    file.file_name = app.config().product_name + ".log";
    file.max_file_size = settings_.max_file_size;
    return log::install(file);
  }

 private:
  LogPluginSettings settings_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_log_plugin(LogPluginSettings settings) {
  return std::make_unique<LogPlugin>(settings);
}

}  // namespace tevra::plugins
