#include "shell/core_plugins.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "command/args.h"
#include "shell/app.h"
#include "shell/gtk_window.h"
#include "shell/ipc.h"
#include "shell/menu_plugin.h"
#include "shell/plugin_support.h"
#include "util/json_payload.h"
#include "util/posix_path.h"

namespace tevra::shell {
namespace {

using command::Args;

// Every command of a core module runs on the main thread, inside the transport's callback.
using CommandBody = std::function<PluginOutcome(const AppHandle&, command::InvokeRequest&, Args&)>;

// A plugin whose commands are bodies that answer an outcome; names outside its table are not
// its own.
class TablePlugin : public Plugin {
 public:
  explicit TablePlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 protected:
  void add(std::string_view command, CommandBody body) {
    commands_.add_direct(command, plugin_arm(std::move(body)));
  }
  // Commands admitted by the table that nothing on this platform carries out.
  void add_unsupported(std::initializer_list<const char*> commands) {
    for (const char* command : commands) {
      add(command, [plugin = name_, command](const AppHandle&, command::InvokeRequest&, Args&) {
        return PluginOutcome(reject_with(not_supported_on_platform(plugin, command)));
      });
    }
  }

 private:
  std::string name_;
};

template <class T>
PluginOutcome from(Result<T> value) {
  if (!value) return reject_with(std::move(value).error());
  return command::AnswerJson(std::move(*value));
}

PluginOutcome done(Status<> status) {
  if (!status) return reject_with(std::move(status).error());
  return command::AnswerJson(nullptr);
}

command::AnswerJson position_json(const PhysicalPosition& p) {
  return command::AnswerJson{{"x", p.x}, {"y", p.y}};
}

command::AnswerJson size_json(const PhysicalSize& s) {
  return command::AnswerJson{{"width", s.width}, {"height", s.height}};
}

command::AnswerJson monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return command::AnswerJson{{"name", monitor->name},
                             {"size", size_json(monitor->size)},
                             {"position", position_json(monitor->position)},
                             {"scaleFactor", monitor->scale_factor}};
}

std::shared_ptr<Window> calling_window(const AppHandle& app,
                                       const command::InvokeRequest& request) {
  if (!request.webview) return nullptr;
  return app.get_window(request.webview->window_label());
}

// Event names reach the page's listeners by name; keep them to a plain alphabet.
Result<std::string> event_name(const nlohmann::json& value) {
  auto name = json_read::string(value);
  if (!name) return name;
  const bool plain = !name->empty() && std::all_of(name->begin(), name->end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!plain) {
    return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

// The page's payload, passed on as it came (the transport parsed it with the depth bound).
command::AnswerJson payload_of(const command::InvokeRequest& request) {
  const auto* body = std::get_if<nlohmann::json>(&request.body);
  if (!body || !body->is_object()) return nullptr;
  const auto it = body->find("payload");
  return it == body->end() ? command::AnswerJson(nullptr) : util::to_plain_json(*it);
}

class EventPlugin final : public TablePlugin {
 public:
  EventPlugin() : TablePlugin("event") {
    add("listen", [this](const AppHandle& app, command::InvokeRequest& request, Args& args) {
      return listen(app, request, args, true);
    });
    add("unlisten", [this](const AppHandle& app, command::InvokeRequest& request, Args& args) {
      return listen(app, request, args, false);
    });
    add("emit",
        [](const AppHandle& app, command::InvokeRequest& request, Args& args) -> PluginOutcome {
          auto event = args.read("event", event_name);
          if (!event) return reject_with(event.error());
          app.emit(*event, payload_of(request));
          return command::AnswerJson(nullptr);
        });
    add("emit_to",
        [](const AppHandle& app, command::InvokeRequest& request, Args& args) -> PluginOutcome {
          auto target = args.read("target", [](const nlohmann::json& v) -> Result<std::string> {
            if (v.is_string()) return v.get<std::string>();
            if (v.is_object() && v.contains("label") && v.at("label").is_string()) {
              return v.at("label").get<std::string>();
            }
            return err(json_read::invalid_type(v, "a label or {label}"));
          });
          if (!target) return reject_with(target.error());
          auto event = args.read("event", event_name);
          if (!event) return reject_with(event.error());
          // Labels name windows and their web views alike; an unknown target hears nothing.
          if (auto window = app.get_window(*target)) {
            if (auto webview = window->webview()) {
              webview->evaluate_script(event_script(*event, payload_of(request)));
            }
          }
          return command::AnswerJson(nullptr);
        });
  }

  void on_page_load(const AppHandle& app, WebView& webview,
                    const PageLoadPayload& payload) override {
    if (payload.event != PageLoadPayload::Event::started) return;
    // The listeners of the page that goes away go with it.
    std::lock_guard lock(mutex_);
    close_listeners_.erase(webview.window_label());
    update_window(app, webview.window_label(), 0);
  }

 private:
  PluginOutcome listen(const AppHandle& app, command::InvokeRequest& request, Args& args,
                       bool add) {
    auto event = args.read("event", event_name);
    if (!event) return reject_with(event.error());
    auto id = add ? args.u64("handler") : args.u64("eventId");
    if (!id) return reject_with(id.error());
    if (*event == kCloseRequestedEvent && request.webview) {
      // While the page listens for close requests, a close request does not close.
      const std::string& label = request.webview->window_label();
      std::lock_guard lock(mutex_);
      auto& ids = close_listeners_[label];
      if (add) {
        ids.insert(*id);
      } else {
        ids.erase(*id);
      }
      update_window(app, label, static_cast<int>(ids.size()));
    }
    return add ? command::AnswerJson(*id) : command::AnswerJson(nullptr);
  }

  static void update_window(const AppHandle& app, const std::string& label, int count) {
    if (auto window = std::dynamic_pointer_cast<GtkWindowImpl>(app.get_window(label))) {
      window->set_close_listeners(count);
    }
  }

  std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>> close_listeners_;
};

using WindowBody = std::function<PluginOutcome(Window&, Args&)>;

class WindowPlugin final : public TablePlugin {
 public:
  WindowPlugin() : TablePlugin("window") {
    add("get_all_windows",
        [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
          command::AnswerJson labels = command::AnswerJson::array();
          for (const auto& window : app.windows()) labels.push_back(window->label());
          return labels;
        });
    on("scale_factor", [](Window& w, Args&) { return from(w.scale_factor()); });
    on("inner_position", [](Window& w, Args&) { return position(w.inner_position()); });
    on("outer_position", [](Window& w, Args&) { return position(w.outer_position()); });
    on("inner_size", [](Window& w, Args&) { return size(w.inner_size()); });
    on("outer_size", [](Window& w, Args&) { return size(w.outer_size()); });
    on("is_fullscreen", [](Window& w, Args&) { return from(w.is_fullscreen()); });
    on("is_minimized", [](Window& w, Args&) { return from(w.is_minimized()); });
    on("is_visible", [](Window& w, Args&) { return from(w.is_visible()); });
    flag("is_maximized", &WindowFlags::maximized);
    flag("is_focused", &WindowFlags::focused);
    flag("is_decorated", &WindowFlags::decorated);
    flag("is_resizable", &WindowFlags::resizable);
    flag("is_maximizable", &WindowFlags::maximizable);
    flag("is_minimizable", &WindowFlags::minimizable);
    flag("is_closable", &WindowFlags::closable);
    flag("is_enabled", &WindowFlags::enabled);
    flag("is_always_on_top", &WindowFlags::always_on_top);
    on("title", [](Window& w, Args&) { return from(w.title()); });
    on("theme", [](Window& w, Args&) -> PluginOutcome {
      auto theme = w.theme();
      if (!theme) return reject_with(theme.error());
      return command::AnswerJson(*theme == Theme::dark ? "dark" : "light");
    });
    on("current_monitor", [](Window& w, Args&) { return monitor(w.current_monitor()); });
    on("primary_monitor", [](Window& w, Args&) { return monitor(w.primary_monitor()); });
    on("available_monitors", [](Window& w, Args&) -> PluginOutcome {
      auto monitors = w.available_monitors();
      if (!monitors) return reject_with(monitors.error());
      command::AnswerJson out = command::AnswerJson::array();
      for (const Monitor& m : *monitors) out.push_back(monitor_json(m));
      return out;
    });
    on("monitor_from_point", [](Window& w, Args& args) -> PluginOutcome {
      auto x = args.number("x");
      if (!x) return reject_with(x.error());
      auto y = args.number("y");
      if (!y) return reject_with(y.error());
      auto monitors = w.available_monitors();
      if (!monitors) return reject_with(monitors.error());
      for (const Monitor& m : *monitors) {
        const double left = m.position.x, top = m.position.y;
        if (*x >= left && *x < left + m.size.width && *y >= top && *y < top + m.size.height) {
          return monitor_json(m);
        }
      }
      return command::AnswerJson(nullptr);
    });
    on("cursor_position", [](Window& w, Args&) { return position(w.cursor_position()); });
    on("internal_toggle_maximize", [](Window& w, Args&) { return done(w.toggle_maximize()); });
    on("close", [](Window& w, Args&) { return done(w.close()); });
    on("destroy", [](Window& w, Args&) { return done(w.destroy()); });
    on("minimize", [](Window& w, Args&) { return done(w.minimize()); });
    on("unminimize", [](Window& w, Args&) { return done(w.unminimize()); });
    on("set_focus", [](Window& w, Args&) { return done(w.set_focus()); });
    on("set_title", [](Window& w, Args& args) -> PluginOutcome {
      auto title = args.text("value");
      if (!title) return reject_with(title.error());
      return done(w.set_title(std::move(*title)));
    });
    on("set_theme", [](Window& w, Args& args) -> PluginOutcome {
      auto value = args.read("value", [](const nlohmann::json& v) -> Result<std::optional<Theme>> {
        if (v.is_null()) return std::optional<Theme>{};
        if (v == "light") return std::optional<Theme>(Theme::light);
        if (v == "dark") return std::optional<Theme>(Theme::dark);
        if (v.is_string()) {
          return err("unknown variant `" + v.get<std::string>() + "`, expected `light` or `dark`");
        }
        return err(json_read::invalid_type(v, "`light`, `dark` or null"));
      });
      if (!value) return reject_with(value.error());
      return done(w.set_theme(*value));
    });
    // Android's activity and iOS's scene have no counterpart here.
    add_unsupported({"activity_name", "scene_identifier"});
  }

  void on_run_event(const AppHandle& app, const RunEvent& event) override {
    const auto* window_event = std::get_if<run_event::Window>(&event);
    if (!window_event) return;
    const auto kind = window_event->event.kind;
    if (kind == WindowEvent::Kind::focused || kind == WindowEvent::Kind::unfocused) {
      app.emit(std::string(kFocusChangedEvent), kind == WindowEvent::Kind::focused);
    }
  }

 private:
  // A command of the calling window.
  void on(std::string_view command, WindowBody body) {
    add(command,
        [body = std::move(body)](const AppHandle& app, command::InvokeRequest& request,
                                 Args& args) -> PluginOutcome {
          auto window = calling_window(app, request);
          if (!window) return reject_with("window not found");
          return body(*window, args);
        });
  }

  void flag(std::string_view command, bool WindowFlags::*member) {
    on(command, [member](Window& w, Args&) -> PluginOutcome {
      auto flags = w.flags();
      if (!flags) return reject_with(flags.error());
      return command::AnswerJson((*flags).*member);
    });
  }

  static PluginOutcome position(Result<PhysicalPosition> value) {
    if (!value) return reject_with(value.error());
    return position_json(*value);
  }
  static PluginOutcome size(Result<PhysicalSize> value) {
    if (!value) return reject_with(value.error());
    return size_json(*value);
  }
  static PluginOutcome monitor(Result<std::optional<Monitor>> value) {
    if (!value) return reject_with(value.error());
    return monitor_json(*value);
  }
};

class WebviewPlugin final : public TablePlugin {
 public:
  WebviewPlugin() : TablePlugin("webview") {
    add("get_all_webviews",
        [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
          command::AnswerJson out = command::AnswerJson::array();
          for (const auto& window : app.windows()) {
            if (auto webview = window->webview()) {
              out.push_back(
                  {{"label", webview->label()}, {"windowLabel", webview->window_label()}});
            }
          }
          return out;
        });
    add("webview_position",
        [](const AppHandle&, command::InvokeRequest& request, Args&) -> PluginOutcome {
          const auto webview = calling_webview(request);
          if (!webview) return reject_with("webview not found");
          auto position = webview->position_in_window();
          if (!position) return reject_with(position.error());
          return position_json(*position);
        });
    add("webview_size",
        [](const AppHandle& app, command::InvokeRequest& request, Args&) -> PluginOutcome {
          auto window = calling_window(app, request);
          if (!window) return reject_with("window not found");
          auto inner = window->inner_size();
          if (!inner) return reject_with(inner.error());
          return size_json(*inner);
        });
    add("set_webview_zoom",
        [](const AppHandle&, command::InvokeRequest& request, Args& args) -> PluginOutcome {
          auto value = args.number("value");
          if (!value) return reject_with(value.error());
          const auto webview = calling_webview(request);
          if (!webview) return reject_with("webview not found");
          if (!std::isfinite(*value) || *value <= 0) {
            return reject_with("invalid zoom factor " + command::AnswerJson(*value).dump());
          }
          return done(webview->set_zoom(*value));
        });
    add("internal_toggle_devtools",
        [](const AppHandle&, command::InvokeRequest& request, Args&) -> PluginOutcome {
          const auto webview = calling_webview(request);
          if (!webview) return reject_with("webview not found");
          return done(webview->toggle_devtools());
        });
  }
};

class AppPlugin final : public TablePlugin {
 public:
  AppPlugin() : TablePlugin("app") {
    add("version", [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
      return command::AnswerJson(app.config().version);
    });
    add("name", [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
      return command::AnswerJson(app.context().package.name);
    });
    // The shell is built with the program, so it carries the program's version.
    add("shell_version", [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
      return command::AnswerJson(app.config().version);
    });
    add("identifier", [](const AppHandle& app, command::InvokeRequest&, Args&) -> PluginOutcome {
      return command::AnswerJson(app.config().identifier);
    });
    // How the program was installed is not recorded in it.
    add("bundle_type", [](const AppHandle&, command::InvokeRequest&, Args&) -> PluginOutcome {
      return command::AnswerJson(nullptr);
    });
    add("supports_multiple_windows",
        [](const AppHandle&, command::InvokeRequest&, Args&) -> PluginOutcome {
          return command::AnswerJson(true);
        });
    // Listeners of mobile application events (the back button).
    add_unsupported({"register_listener", "remove_listener"});
  }
};

// The user's folders by the names the page asks for.
Result<std::string> directory_of(const AppHandle& app, std::string_view name) {
  const auto special = [](GUserDirectory which) -> Result<std::string> {
    const char* dir = g_get_user_special_dir(which);
    if (!dir) return err("unknown path");
    return std::string(dir);
  };
  const auto app_dir = [](Result<std::filesystem::path> dir) -> Result<std::string> {
    if (!dir) return Err{dir.error()};
    return dir->string();
  };
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "appConfig") return app_dir(app.app_config_dir());
  if (name == "appData" || name == "appLocalData") return app_dir(app.app_data_dir());
  if (name == "appCache") return app_dir(app.app_cache_dir());
  if (name == "appLog") return app_dir(app.app_log_dir());
  return err("unknown directory `" + std::string(name) + "`");
}

std::string current_dir() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

class PathPlugin final : public TablePlugin {
 public:
  PathPlugin() : TablePlugin("path") {
    namespace posix = util::posix_path;
    add("resolve_directory",
        [](const AppHandle& app, command::InvokeRequest&, Args& args) -> PluginOutcome {
          auto name = args.text("directory");
          if (!name) return reject_with(name.error());
          auto path = args.optional_text("path");
          if (!path) return reject_with(path.error());
          auto base = directory_of(app, *name);
          if (!base) return reject_with(base.error());
          if (!*path || (*path)->empty()) return command::AnswerJson(*base);
          return command::AnswerJson(posix::resolve({*base, **path}, "/"));
        });
    add("resolve", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto paths = args.text_list("paths");
      if (!paths) return reject_with(paths.error());
      return command::AnswerJson(posix::resolve(*paths, current_dir()));
    });
    add("normalize", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto path = args.text("path");
      if (!path) return reject_with(path.error());
      return command::AnswerJson(posix::normalize(*path));
    });
    add("join", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto paths = args.text_list("paths");
      if (!paths) return reject_with(paths.error());
      return command::AnswerJson(posix::join(*paths));
    });
    add("dirname", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto path = args.text("path");
      if (!path) return reject_with(path.error());
      return command::AnswerJson(posix::dirname(*path));
    });
    add("extname", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto path = args.text("path");
      if (!path) return reject_with(path.error());
      return command::AnswerJson(posix::extname(*path));
    });
    add("basename", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto path = args.text("path");
      if (!path) return reject_with(path.error());
      auto ext = args.optional_text("ext");
      if (!ext) return reject_with(ext.error());
      return command::AnswerJson(posix::basename(*path, ext->value_or("")));
    });
    add("is_absolute", [](const AppHandle&, command::InvokeRequest&, Args& args) -> PluginOutcome {
      auto path = args.text("path");
      if (!path) return reject_with(path.error());
      return command::AnswerJson(posix::is_absolute(*path));
    });
  }
};

class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {
    commands_.add_fallback([plugin = name_](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform(plugin, request.command));
    });
  }
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() {
  return std::make_unique<EventPlugin>();
}
std::unique_ptr<Plugin> make_window_plugin() {
  return std::make_unique<WindowPlugin>();
}
std::unique_ptr<Plugin> make_webview_plugin() {
  return std::make_unique<WebviewPlugin>();
}
std::unique_ptr<Plugin> make_app_plugin() {
  return std::make_unique<AppPlugin>();
}
std::unique_ptr<Plugin> make_path_plugin() {
  return std::make_unique<PathPlugin>();
}
std::unique_ptr<Plugin> make_unsupported_plugin(std::string name) {
  return std::make_unique<UnsupportedPlugin>(std::move(name));
}

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_path_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_app_plugin());
  // Menus are built by the page in the web view's resource table; images and the tray have
  // no use here.
  plugins.push_back(make_menu_plugin());
  plugins.push_back(make_resources_plugin());
  for (const char* name : {"image", "tray"}) plugins.push_back(make_unsupported_plugin(name));
  return plugins;
}

}  // namespace tevra::shell
