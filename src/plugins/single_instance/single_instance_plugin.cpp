/*
 * Makes the first start of an application the listening copy and turns later starts into messages
 * to it. Initialization either obtains the guard and begins listening, or forwards its arguments
 * and working folder and ends the process. The guard lives in the plugin until it is released or
 * destroyed.
 */
#include "plugins/single_instance/single_instance_plugin.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/single_instance.h"
#include "shell/app.h"

namespace tevra::plugins {
namespace {

class SingleInstancePlugin final : public shell::Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  Status<> initialize(const shell::AppHandle& app, const nlohmann::json&) override {
    auto folder = platform::instance_folder(app.config().identifier);
    if (!folder) return Err{folder.error()};
    std::error_code ec;
    // With `ec` given, a working folder that no longer exists yields an empty path instead of an
    // exception.
    platform::SecondStart self{app.args(), std::filesystem::current_path(ec).string()};
    auto guard = platform::SingleInstanceGuard::acquire_or_forward(*folder, self);
    if (!guard) return Err{guard.error()};
    if (!*guard) {
      // The running copy has the arguments; this one ends here, before any window.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    guard_ = std::move(*guard);
    // The callback runs through post_to_main, not inside the listener. Both lambdas hold copies of
    // `app` and the callback, so neither refers back to this plugin object.
    guard_->listen([app, callback = callback_](platform::SecondStart start) {
      app.post_to_main([app, callback, start = std::move(start)]() mutable {
        callback(app, std::move(start.args), std::move(start.cwd));
      });
    });
    return ok_status();
  }

  void release() {
    if (guard_) guard_->release();
  }

 private:
  SecondInstanceCallback callback_;
  std::unique_ptr<platform::SingleInstanceGuard> guard_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_single_instance_plugin(
    SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

void release_single_instance(const shell::AppHandle& app) {
  // The cast gives null when the plugin is not registered, and the call then does nothing.
  if (auto* plugin = dynamic_cast<SingleInstancePlugin*>(app.plugin("single-instance")))
    plugin->release();
}

}  // namespace tevra::plugins
