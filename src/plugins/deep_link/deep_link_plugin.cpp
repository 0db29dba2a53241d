/*
 * Picks the URLs of the application's schemes out of command lines and remembers the latest ones.
 * initialize reads the schemes first and then passes the program's own arguments to take, which
 * filters them with deep_links_in and stores what it finds for "get_current".
 * forward_args_to_deep_links sends a later start through the same take and emits the links, if
 * there are any.
 */
#include "plugins/deep_link/deep_link_plugin.h"

#include <glib.h>

#include <mutex>

#include "platform/glib_ptr.h"
#include "plugins/deep_link/command_decls.h"
#include "shell/app.h"
#include "shell/plugin_support.h"

namespace tevra::plugins {
namespace {

using shell::AppHandle;

class DeepLinkPlugin final : public shell::Plugin {
 public:
  DeepLinkPlugin() {
    namespace decl = deep_link::decl;
    shell::add_plugin_command<decl::GetCurrent>(
        commands_, [this](const AppHandle&, command::InvokeRequest&, decl::GetCurrent::Args) {
          std::lock_guard lock(mutex_);
          return shell::PluginOutcome(current_.empty() ? command::AnswerJson(nullptr)
                                                       : command::AnswerJson(current_));
        });
  }
  std::string_view name() const override { return "deep-link"; }

  Status<> initialize(const AppHandle& app, const nlohmann::json& settings) override {
    const nlohmann::json* schemes = nullptr;
    if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object()) {
      const auto& desktop = settings["desktop"];
      if (desktop.contains("schemes")) schemes = &desktop["schemes"];
    }
    // Without a list of schemes the plugin still starts, but no argument can match.
    if (schemes) {
      if (!schemes->is_array()) return err("deep-link: `desktop.schemes` is not a list");
      for (const auto& scheme : *schemes) {
        if (!scheme.is_string()) return err("deep-link: a scheme is not a string");
        schemes_.push_back(scheme.get<std::string>());
      }
    }
    take(app.args());
    return ok_status();
  }

  // Answers the links found, and keeps them when there are any.
  std::vector<std::string> take(const std::vector<std::string>& args) {
    // Drops the program path. The test for an empty list matters, as begin() + 1 would be
    // undefined there.
    const std::vector<std::string> after_program(args.empty() ? args.begin() : args.begin() + 1,
                                                 args.end());
    auto links = deep_links_in(after_program, schemes_);
    // A start without links leaves the earlier ones in place.
    if (!links.empty()) {
      std::lock_guard lock(mutex_);
      current_ = links;
    }
    return links;
  }

 private:
  std::vector<std::string> schemes_;
  // Guards current_ alone; schemes_ is filled in initialize, before its call of take, and only
  // read afterwards.
  std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace

std::vector<std::string> deep_links_in(const std::vector<std::string>& args,
                                       const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    const platform::GCharPtr scheme(g_uri_parse_scheme(arg.c_str()));
    if (!scheme) continue;
    const bool ours = std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
      return g_ascii_strcasecmp(s.c_str(), scheme.get()) == 0;
    });
    if (ours && g_uri_is_valid(arg.c_str(), G_URI_FLAGS_NONE, nullptr)) out.push_back(arg);
  }
  return out;
}

void forward_args_to_deep_links(const AppHandle& app, const std::vector<std::string>& args) {
  auto* plugin = dynamic_cast<DeepLinkPlugin*>(app.plugin("deep-link"));
  // Null when there is no such plugin, and also when the one of that name is of another class.
  if (!plugin) return;
  auto links = plugin->take(args);
  if (!links.empty()) app.emit(std::string(kDeepLinkEvent), nlohmann::ordered_json(links));
}

std::unique_ptr<shell::Plugin> make_deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>();
}

}  // namespace tevra::plugins
