/*
 * Answers the page's built-in commands for events, windows, web views, application details and
 * paths. Each plugin's constructor fills a command table, where a declaration type supplies the
 * arguments and a body returns either JSON or a rejection. Window commands first find the window
 * that the request came from, so the page does not name it. EventPlugin alone keeps changing
 * state: the close listeners of each window, under a mutex, whose count it passes on to the GTK
 * window. The read functions near the end check single JSON arguments, and make_core_plugins
 * gathers the whole set.
 */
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
#include "shell/app_command_decls.h"
#include "shell/event_command_decls.h"
#include "shell/gtk_window.h"
#include "shell/ipc.h"
#include "shell/menu_plugin.h"
#include "shell/path_command_decls.h"
#include "shell/plugin_support.h"
#include "shell/webview_command_decls.h"
#include "shell/window_command_decls.h"
#include "util/json_payload.h"
#include "util/posix_path.h"

namespace tevra::shell {
namespace {

// A plugin whose commands are bodies that answer an outcome; names outside its table are not
// its own. Every command of a core module runs on the main thread, inside the transport's
// callback.
class TablePlugin : public Plugin {
 public:
  explicit TablePlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 protected:
  // body(app, request, args) answers the declared command `Decl`.
  template <class Decl, class Body>
  void add(Body body) {
    // Decl fixes the argument type at compile time, so a body written for another declaration's
    // arguments does not build.
    add_plugin_command<Decl>(commands_, std::move(body));
  }
  // Commands admitted by the table that nothing on this platform carries out.
  template <class... Decls>
  void add_unsupported() {
    (add<Decls>([plugin = name_](const AppHandle&, command::InvokeRequest&, typename Decls::Args) {
       // The fold registers one such body for each type in Decls. The plugin name is captured by
       // copy, so the body does not reach back into this object.
       return PluginOutcome(reject_with(not_supported_on_platform(plugin, Decls::kName)));
     }),
     ...);
  }

 private:
  std::string name_;
};

// Turns a getter's result into an outcome: an error becomes a rejection, a value becomes the JSON
// answer. It suits types that convert to JSON by themselves, such as numbers, booleans and
// strings; positions, sizes and monitors go through their own helpers.
template <class T>
PluginOutcome from(Result<T> value) {
  if (!value) return reject_with(std::move(value).error());
  return command::AnswerJson(std::move(*value));
}

// For actions that have nothing to report: success answers null, so the page can tell it from a
// failure only by the request not being rejected.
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

// No monitor is a valid answer and becomes null. Otherwise size and position are nested objects,
// as in {"size": {"width": 1920, "height": 1080}}.
command::AnswerJson monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return command::AnswerJson{{"name", monitor->name},
                             {"size", size_json(monitor->size)},
                             {"position", position_json(monitor->position)},
                             {"scaleFactor", monitor->scale_factor}};
}

// Null has two causes, a request that carries no web view and a label the application no longer
// knows, so callers must check the result before use.
std::shared_ptr<Window> calling_window(const AppHandle& app,
                                       const command::InvokeRequest& request) {
  if (!request.webview) return nullptr;
  return app.get_window(request.webview->window_label());
}

// The page's payload, passed on as it came (the transport parsed it with the depth bound).
command::AnswerJson payload_of(const std::optional<nlohmann::json>& payload) {
  // A missing payload is sent as null, so listeners get a value in either case.
  return payload ? util::to_plain_json(*payload) : command::AnswerJson(nullptr);
}

// The handlers themselves are identified by numbers the page chooses. This side records them for
// close requests only, because those change what the window does; for other events listening and
// unlistening are merely answered.
class EventPlugin final : public TablePlugin {
 public:
  EventPlugin() : TablePlugin("event") {
    namespace decl = core_event::decl;
    add<decl::Listen>([this](const AppHandle& app, command::InvokeRequest& request,
                             const decl::Listen::Args& args) {
      // The handler number doubles as the event id: listen answers it, and the page hands it back
      // as event_id to unlisten.
      return listen(app, request, args.event, args.handler, true);
    });
    add<decl::Unlisten>([this](const AppHandle& app, command::InvokeRequest& request,
                               const decl::Unlisten::Args& args) {
      return listen(app, request, args.event, args.event_id, false);
    });
    add<decl::Emit>([](const AppHandle& app, command::InvokeRequest&,
                       const decl::Emit::Args& args) -> PluginOutcome {
      app.emit(args.event, payload_of(args.payload));
      return command::AnswerJson(nullptr);
    });
    add<decl::EmitTo>([](const AppHandle& app, command::InvokeRequest&,
                         const decl::EmitTo::Args& args) -> PluginOutcome {
      // Labels name windows and their web views alike; an unknown target hears nothing.
      if (auto window = app.get_window(args.target)) {
        if (auto webview = window->webview()) {
          webview->evaluate_script(event_script(args.event, payload_of(args.payload)));
        }
      }
      // Null is answered whether or not a target was found, so the sender cannot tell from the
      // reply that nobody heard the event.
      return command::AnswerJson(nullptr);
    });
  }

  void on_page_load(const AppHandle& app, WebView& webview,
                    const PageLoadPayload& payload) override {
    // Clearing at a later load event could also drop listeners that the new page had already
    // registered while loading.
    if (payload.event != PageLoadPayload::Event::started) return;
    // The listeners of the page that goes away go with it.
    std::lock_guard lock(mutex_);
    close_listeners_.erase(webview.window_label());
    // A count of zero must reach the window too, or it would go on waiting for a page that no
    // longer listens.
    update_window(app, webview.window_label(), 0);
  }

 private:
  // Shared by listen and unlisten, with add choosing the direction. Handler 7 registered twice and
  // handler 9 once leave a count of 2, since ids form a set; removing 7 then leaves 1. Removing an
  // unknown id changes nothing.
  PluginOutcome listen(const AppHandle& app, const command::InvokeRequest& request,
                       const std::string& event, std::uint64_t id, bool add) {
    if (event == kCloseRequestedEvent && request.webview) {
      // While the page listens for close requests, a close request does not close.
      const std::string& label = request.webview->window_label();
      std::lock_guard lock(mutex_);
      // Indexing creates an empty set for a label seen for the first time, so an unlisten without
      // a listen is harmless and reports 0.
      auto& ids = close_listeners_[label];
      if (add) {
        ids.insert(id);
      } else {
        ids.erase(id);
      }
      // Called with the lock still held, so that counts reach the window in the order in which the
      // set changed.
      update_window(app, label, static_cast<int>(ids.size()));
    }
    return add ? command::AnswerJson(id) : command::AnswerJson(nullptr);
  }

  static void update_window(const AppHandle& app, const std::string& label, int count) {
    // The listener count is set through the GTK class, hence the cast. It gives null both for a
    // missing window and for another kind of window, and the update is then skipped.
    if (auto window = std::dynamic_pointer_cast<GtkWindowImpl>(app.get_window(label))) {
      window->set_close_listeners(count);
    }
  }

  std::mutex mutex_;
  // Window label to the handler ids listening for close requests, guarded by mutex_.
  std::map<std::string, std::set<std::uint64_t>> close_listeners_;
};

// Most commands here act on the calling window and are registered through on, which finds that
// window and decodes the arguments. flag is a shorter form of it for reading one boolean. The
// bodies then only call the window and shape its result.
class WindowPlugin final : public TablePlugin {
 public:
  WindowPlugin() : TablePlugin("window") {
    namespace decl = core_window::decl;
    // Registered with add rather than on, because the list does not depend on which window asks.
    add<decl::GetAllWindows>(
        [](const AppHandle& app, command::InvokeRequest&, decl::GetAllWindows::Args) {
          command::AnswerJson labels = command::AnswerJson::array();
          for (const auto& window : app.windows()) labels.push_back(window->label());
          return PluginOutcome(std::move(labels));
        });
    on<decl::ScaleFactor>([](Window& w, auto) { return from(w.scale_factor()); });
    on<decl::InnerPosition>([](Window& w, auto) { return position(w.inner_position()); });
    on<decl::OuterPosition>([](Window& w, auto) { return position(w.outer_position()); });
    on<decl::InnerSize>([](Window& w, auto) { return size(w.inner_size()); });
    on<decl::OuterSize>([](Window& w, auto) { return size(w.outer_size()); });
    on<decl::IsFullscreen>([](Window& w, auto) { return from(w.is_fullscreen()); });
    on<decl::IsMinimized>([](Window& w, auto) { return from(w.is_minimized()); });
    on<decl::IsVisible>([](Window& w, auto) { return from(w.is_visible()); });
    // Each of these passes a pointer to the member it reports, so a new flag needs only a
    // declaration and one line here.
    flag<decl::IsMaximized>(&WindowFlags::maximized);
    flag<decl::IsFocused>(&WindowFlags::focused);
    flag<decl::IsDecorated>(&WindowFlags::decorated);
    flag<decl::IsResizable>(&WindowFlags::resizable);
    flag<decl::IsMaximizable>(&WindowFlags::maximizable);
    flag<decl::IsMinimizable>(&WindowFlags::minimizable);
    flag<decl::IsClosable>(&WindowFlags::closable);
    flag<decl::IsEnabled>(&WindowFlags::enabled);
    flag<decl::IsAlwaysOnTop>(&WindowFlags::always_on_top);
    on<decl::Title>([](Window& w, auto) { return from(w.title()); });
    on<decl::Theme>([](Window& w, auto) -> PluginOutcome {
      auto theme = w.theme();
      if (!theme) return reject_with(theme.error());
      return command::AnswerJson(*theme == Theme::dark ? "dark" : "light");
    });
    on<decl::CurrentMonitor>([](Window& w, auto) { return monitor(w.current_monitor()); });
    on<decl::PrimaryMonitor>([](Window& w, auto) { return monitor(w.primary_monitor()); });
    on<decl::AvailableMonitors>([](Window& w, auto) -> PluginOutcome {
      auto monitors = w.available_monitors();
      if (!monitors) return reject_with(monitors.error());
      command::AnswerJson out = command::AnswerJson::array();
      // The loop wraps each monitor in the optional that monitor_json takes, so no entry of this
      // list is null.
      for (const Monitor& m : *monitors) out.push_back(monitor_json(m));
      return out;
    });
    on<decl::MonitorFromPoint>(
        [](Window& w, const decl::MonitorFromPoint::Args& point) -> PluginOutcome {
          auto monitors = w.available_monitors();
          if (!monitors) return reject_with(monitors.error());
          // The first monitor that contains the point wins, so with overlapping monitors the order
          // of the list decides.
          for (const Monitor& m : *monitors) {
            const double left = m.position.x, top = m.position.y;
            // Left and top edges belong to the monitor, right and bottom edges do not. With one
            // monitor at x 0 and another at x 1920, both 1920 wide, the point x 1920 fails 1920 <
            // 1920 on the first and matches the second, so adjoining monitors never both claim a
            // point.
            if (point.x >= left && point.x < left + m.size.width && point.y >= top &&
                point.y < top + m.size.height) {
              return monitor_json(m);
            }
          }
          // A point outside all monitors is answered with null, not rejected.
          return command::AnswerJson(nullptr);
        });
    on<decl::CursorPosition>([](Window& w, auto) { return position(w.cursor_position()); });
    on<decl::InternalToggleMaximize>([](Window& w, auto) { return done(w.toggle_maximize()); });
    on<decl::Close>([](Window& w, auto) { return done(w.close()); });
    on<decl::Destroy>([](Window& w, auto) { return done(w.destroy()); });
    on<decl::Minimize>([](Window& w, auto) { return done(w.minimize()); });
    on<decl::Unminimize>([](Window& w, auto) { return done(w.unminimize()); });
    on<decl::SetFocus>([](Window& w, auto) { return done(w.set_focus()); });
    on<decl::SetTitle>([](Window& w, decl::SetTitle::Args args) {
      return done(w.set_title(std::move(args.value)));
    });
    on<decl::SetTheme>(
        [](Window& w, const decl::SetTheme::Args& args) { return done(w.set_theme(args.value)); });
    // Android's activity and iOS's scene have no counterpart here.
    add_unsupported<decl::ActivityName, decl::SceneIdentifier>();
  }

  // Turns focus changes of native windows into a page event whose payload is true for gained and
  // false for lost focus. The payload does not say which window changed. Other run events are
  // ignored.
  void on_run_event(const AppHandle& app, const RunEvent& event) override {
    const auto* window_event = std::get_if<run_event::Window>(&event);
    if (!window_event) return;
    const auto kind = window_event->event.kind;
    if (kind == WindowEvent::Kind::focused || kind == WindowEvent::Kind::unfocused) {
      app.emit(std::string(kFocusChangedEvent), kind == WindowEvent::Kind::focused);
    }
  }

 private:
  // A command of the calling window; its arguments are read once the window is found.
  template <class Decl, class Body>
  void on(Body body) {
    command::add_direct_arm<Decl>(
        commands_,
        plugin_arm([body = std::move(body)](const AppHandle& app, command::InvokeRequest& request,
                                            command::Args& args) -> PluginOutcome {
          // This local shared pointer keeps the window object alive until the body returns, which
          // matters for bodies that close or destroy it.
          auto window = calling_window(app, request);
          if (!window) return reject_with("window not found");
          // Decoding comes second, so a request with both a missing window and bad arguments is
          // rejected with "window not found".
          auto decoded = Decl::decode(request, args);
          if (!decoded) return reject_with(std::move(decoded).error());
          return body(*window, std::move(*decoded));
        }));
  }

  // Reads all flags of the window in one call and picks one through the member pointer, so a
  // failed read rejects each flag command in the same way.
  template <class Decl>
  void flag(bool WindowFlags::*member) {
    on<Decl>([member](Window& w, auto) -> PluginOutcome {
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
  // Two kinds of absence meet here: a failed query rejects, while a query that succeeded without
  // finding a monitor answers null.
  static PluginOutcome monitor(Result<std::optional<Monitor>> value) {
    if (!value) return reject_with(value.error());
    return monitor_json(*value);
  }
};

// Commands on the web view itself take it from the request, while those that concern its window
// look that up by label. Either can be missing, and each body rejects before touching it.
class WebviewPlugin final : public TablePlugin {
 public:
  WebviewPlugin() : TablePlugin("webview") {
    namespace decl = core_webview::decl;
    add<decl::GetAllWebviews>([](const AppHandle& app, command::InvokeRequest&,
                                 decl::GetAllWebviews::Args) {
      command::AnswerJson out = command::AnswerJson::array();
      for (const auto& window : app.windows()) {
        // A window without a web view is left out of the list, so this list can be shorter than
        // that of all windows.
        if (auto webview = window->webview()) {
          out.push_back({{"label", webview->label()}, {"windowLabel", webview->window_label()}});
        }
      }
      return PluginOutcome(std::move(out));
    });
    add<decl::WebviewPosition>([](const AppHandle&, command::InvokeRequest& request,
                                  decl::WebviewPosition::Args) -> PluginOutcome {
      const auto webview = calling_webview(request);
      if (!webview) return reject_with("webview not found");
      auto position = webview->position_in_window();
      if (!position) return reject_with(position.error());
      return position_json(*position);
    });
    add<decl::WebviewSize>([](const AppHandle& app, command::InvokeRequest& request,
                              decl::WebviewSize::Args) -> PluginOutcome {
      auto window = calling_window(app, request);
      if (!window) return reject_with("window not found");
      // The size reported is the inner size of the window that holds the view; the view itself is
      // not asked.
      auto inner = window->inner_size();
      if (!inner) return reject_with(inner.error());
      return size_json(*inner);
    });
    add<decl::SetWebviewZoom>([](const AppHandle&, command::InvokeRequest& request,
                                 const decl::SetWebviewZoom::Args& args) -> PluginOutcome {
      const auto webview = calling_webview(request);
      if (!webview) return reject_with("webview not found");
      // Zero, negative, infinite and NaN factors stop here. The finite check is needed on its own,
      // because NaN <= 0 is false and would let NaN through.
      if (!std::isfinite(args.value) || args.value <= 0) {
        return reject_with("invalid zoom factor " + command::AnswerJson(args.value).dump());
      }
      return done(webview->set_zoom(args.value));
    });
    add<decl::InternalToggleDevtools>([](const AppHandle&, command::InvokeRequest& request,
                                         decl::InternalToggleDevtools::Args) -> PluginOutcome {
      const auto webview = calling_webview(request);
      if (!webview) return reject_with("webview not found");
      return done(webview->toggle_devtools());
    });
  }
};

// Answers from the configuration and package description loaded with the application, so no
// command here needs a window or can fail apart from the unsupported ones.
class AppPlugin final : public TablePlugin {
 public:
  AppPlugin() : TablePlugin("app") {
    namespace decl = core_app::decl;
    add<decl::Version>([](const AppHandle& app, command::InvokeRequest&, decl::Version::Args) {
      return PluginOutcome(command::AnswerJson(app.config().version));
    });
    add<decl::Name>([](const AppHandle& app, command::InvokeRequest&, decl::Name::Args) {
      // The name comes from the package description, whereas version and identifier come from the
      // configuration.
      return PluginOutcome(command::AnswerJson(app.context().package.name));
    });
    // The shell is built with the program, so it carries the program's version.
    add<decl::ShellVersion>(
        [](const AppHandle& app, command::InvokeRequest&, decl::ShellVersion::Args) {
          return PluginOutcome(command::AnswerJson(app.config().version));
        });
    add<decl::Identifier>(
        [](const AppHandle& app, command::InvokeRequest&, decl::Identifier::Args) {
          return PluginOutcome(command::AnswerJson(app.config().identifier));
        });
    // How the program was installed is not recorded in it.
    add<decl::BundleType>([](const AppHandle&, command::InvokeRequest&, decl::BundleType::Args) {
      return PluginOutcome(command::AnswerJson(nullptr));
    });
    add<decl::SupportsMultipleWindows>(
        [](const AppHandle&, command::InvokeRequest&, decl::SupportsMultipleWindows::Args) {
          return PluginOutcome(command::AnswerJson(true));
        });
    // Listeners of mobile application events (the back button).
    add_unsupported<decl::RegisterListener, decl::RemoveListener>();
  }
};

// The user's folders by the names the page asks for.
Result<std::string> directory_of(const AppHandle& app, std::string_view name) {
  // GLib returns null for a folder that is not set up, and a string built from null would be
  // undefined behaviour. The returned text belongs to GLib, so it is copied and not freed.
  const auto special = [](GUserDirectory which) -> Result<std::string> {
    const char* dir = g_get_user_special_dir(which);
    if (!dir) return err("unknown path");
    return std::string(dir);
  };
  // Passes an error on unchanged and otherwise turns the path into text for JSON.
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
  // Both names give the same folder, as there is no separate local data folder here; appData and
  // appLocalData below are paired likewise.
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "appConfig") return app_dir(app.app_config_dir());
  if (name == "appData" || name == "appLocalData") return app_dir(app.app_data_dir());
  if (name == "appCache") return app_dir(app.app_cache_dir());
  if (name == "appLog") return app_dir(app.app_log_dir());
  // An unknown name gets a different message from a known folder that is not set up, which is
  // "unknown path".
  return err("unknown directory `" + std::string(name) + "`");
}

// Uses the overload that reports through an error code, since the throwing one would fail when the
// working directory has been deleted. The root stands in then, so callers still get an absolute
// path.
std::string current_dir() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

class PathPlugin final : public TablePlugin {
 public:
  PathPlugin() : TablePlugin("path") {
    namespace posix = util::posix_path;
    namespace decl = core_path::decl;
    add<decl::ResolveDirectory>([](const AppHandle& app, command::InvokeRequest&,
                                   const decl::ResolveDirectory::Args& args) -> PluginOutcome {
      auto base = directory_of(app, args.directory);
      if (!base) return reject_with(base.error());
      // Without a path to add, the folder is answered exactly as the system gave it, without
      // passing through resolve.
      if (!args.path || args.path->empty()) return command::AnswerJson(*base);
      return command::AnswerJson(posix::resolve({*base, *args.path}, "/"));
    });
    add<decl::Resolve>(
        [](const AppHandle&, command::InvokeRequest&, const decl::Resolve::Args& args) {
          // The base is the working directory of this process, read anew for each call, so the
          // same arguments can resolve differently after it changes.
          return PluginOutcome(command::AnswerJson(posix::resolve(args.paths, current_dir())));
        });
    add<decl::Normalize>(
        [](const AppHandle&, command::InvokeRequest&, const decl::Normalize::Args& args) {
          return PluginOutcome(command::AnswerJson(posix::normalize(args.path)));
        });
    add<decl::Join>([](const AppHandle&, command::InvokeRequest&, const decl::Join::Args& args) {
      return PluginOutcome(command::AnswerJson(posix::join(args.paths)));
    });
    add<decl::Dirname>(
        [](const AppHandle&, command::InvokeRequest&, const decl::Dirname::Args& args) {
          return PluginOutcome(command::AnswerJson(posix::dirname(args.path)));
        });
    add<decl::Extname>(
        [](const AppHandle&, command::InvokeRequest&, const decl::Extname::Args& args) {
          return PluginOutcome(command::AnswerJson(posix::extname(args.path)));
        });
    add<decl::Basename>([](const AppHandle&, command::InvokeRequest&,
                           const decl::Basename::Args& args) {
      // A missing extension is passed as empty text, so the page may leave the argument out.
      return PluginOutcome(command::AnswerJson(posix::basename(args.path, args.ext.value_or(""))));
    });
    add<decl::IsAbsolute>(
        [](const AppHandle&, command::InvokeRequest&, const decl::IsAbsolute::Args& args) {
          return PluginOutcome(command::AnswerJson(posix::is_absolute(args.path)));
        });
  }
};

// Stands in for a plugin that has nothing to do on this platform. It has no table of names: its
// fallback rejects whatever command arrives, and the rejection names both plugin and command.
class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {
    // The capture must copy name_, because the parameter name has already been moved from at this
    // point.
    commands_.add_fallback([plugin = name_](const command::Host&, command::InvokeRequest& request) {
      request.responder.reject(not_supported_on_platform(plugin, request.command));
    });
  }
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

Result<std::string> read_event_name(const nlohmann::json& value) {
  auto name = json_read::string(value);
  if (!name) return name;
  // The empty check is needed because all_of is true for an empty range.
  const bool plain = !name->empty() && std::all_of(name->begin(), name->end(), [](char c) {
    // The ASCII test ignores the locale, so each byte of a multi-byte UTF-8 letter fails it.
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!plain) {
    return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

// Takes the label either bare or wrapped, so "main" and {"label": "main"} both give main; further
// members of the object are ignored.
Result<std::string> read_event_target(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The order of the tests matters: at throws when the member is absent, so contains has to come
  // before it.
  if (value.is_object() && value.contains("label") && value.at("label").is_string()) {
    return value.at("label").get<std::string>();
  }
  return err(json_read::invalid_type(value, "a label or {label}"));
}

// Null succeeds with an empty optional, meaning that no theme is named, and is distinct from an
// error.
Result<std::optional<Theme>> read_window_theme(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<Theme>{};
  // Comparing JSON with a literal is simply false for other types, so numbers and objects fall
  // through to the type error at the end.
  if (value == "light") return std::optional<Theme>(Theme::light);
  if (value == "dark") return std::optional<Theme>(Theme::dark);
  // Strings get their own message, so "blue" is reported as an unknown variant and 5 as a wrong
  // type.
  if (value.is_string()) {
    return err("unknown variant `" + value.get<std::string>() + "`, expected `light` or `dark`");
  }
  return err(json_read::invalid_type(value, "`light`, `dark` or null"));
}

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

// Builds a new set on each call and hands ownership of it to the caller.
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
  // These two are still registered, so that the page is told they are not supported here.
  for (const char* name : {"image", "tray"}) plugins.push_back(make_unsupported_plugin(name));
  return plugins;
}

}  // namespace tevra::shell
