// The application: a builder that assembles plugins, URI schemes, managed states and
// handlers; the built application that runs the event loop; and the handle through which
// commands, plugins and handlers reach the running application from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "command/host.h"
#include "command/invoke.h"
#include "command/states.h"
#include "shell/context.h"
#include "shell/events.h"
#include "shell/plugin.h"
#include "shell/uri_scheme.h"
#include "shell/window.h"
#include "util/result.h"
#include "util/runtime.h"

namespace tevra::shell {

class AppHandle;

using SetupHook = std::function<Status<>(const AppHandle&)>;
// Answers whether the command name was known; the request is then the handler's.
using InvokeHandler = std::function<bool(const AppHandle&, command::InvokeRequest&)>;
using PageLoadHandler = std::function<void(const AppHandle&, WebView&, const PageLoadPayload&)>;
using WindowEventHandler = std::function<void(const AppHandle&, Window&, const WindowEvent&)>;
using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;
using SchemeHandler = std::function<void(const AppHandle&, SchemeRequest, SchemeResponder)>;

// What the windowing layer provides to the application (GTK in the program, a stand-in in
// tests).
class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Queues work on the event-loop thread; false when the loop no longer runs.
  virtual bool post_to_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
  // Delivers an event to the top frame of every web view.
  virtual void emit(std::string event, nlohmann::ordered_json payload) = 0;
  virtual void request_exit(int code) = 0;
  // On the event-loop thread: cleans up and starts the program again at once. Elsewhere: asks
  // the loop to exit, restarts after the exit event and blocks the caller for ever.
  virtual void restart() = 0;
};

struct AppCore {
  std::shared_ptr<const ApplicationContext> context;
  command::StateRegistry states;
  std::vector<std::string> args;  // the process's arguments, argument 0 first
  ShellBackend* backend = nullptr;

  std::mutex plugins_mutex;
  std::vector<std::unique_ptr<Plugin>> plugins;

  std::once_flag runtime_once;
  std::unique_ptr<util::Runtime> runtime;

  // Handlers kept by the shell for the whole run.
  SetupHook setup;
  InvokeHandler invoke;
  std::vector<PageLoadHandler> page_load;
  std::vector<WindowEventHandler> window_event;
  std::vector<MenuEventHandler> menu_event;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
};

// The program's host of commands.
class AppHandle final : public command::Host {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle(const AppHandle&) = default;
  AppHandle& operator=(const AppHandle&) = default;

  // The application behind a command's host: the shell is the only host of the program's
  // commands, so commands that work on windows reach them through this.
  static const AppHandle& of(const command::Host& host);

  std::shared_ptr<const command::Host> share() const override;

  const ApplicationContext& context() const { return *core_->context; }
  const AppConfiguration& config() const { return core_->context->config; }
  const std::vector<std::string>& args() const { return core_->args; }

  command::StateRegistry& states() const override { return core_->states; }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return core_->states.try_get<T>();
  }
  // Registration on the built application: the first value of a type wins.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return core_->states.try_manage(std::move(value));
  }

  util::Runtime& runtime() const override;

  bool post_to_main(std::function<void()> task) const;
  bool on_main_thread() const;
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  void emit(std::string event, nlohmann::ordered_json payload) const override;
  command::EventSink weak_event_sink() const override;
  void exit(int code) const;
  void restart() const;

  // Per-user folders joined with the application identifier.
  Result<std::filesystem::path> app_config_dir() const;
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_cache_dir() const override;
  Result<std::filesystem::path> app_log_dir() const;

  // Initialises the plugin with its settings and adds it after the others.
  Status<> add_plugin(std::unique_ptr<Plugin> plugin) const;
  Plugin* plugin(std::string_view name) const;
  std::vector<Plugin*> plugins() const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

class App {
 public:
  App(std::shared_ptr<AppCore> core, std::unique_ptr<ShellBackend> backend);
  App(App&&) noexcept;
  ~App();

  AppHandle handle() const { return AppHandle(core_); }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return handle().manage(std::move(value));
  }

  // Runs the event loop on the calling (main) thread; never returns.
  [[noreturn]] void run(RunEventHandler on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
  std::unique_ptr<ShellBackend> backend_;
};

class Builder {
 public:
  explicit Builder(std::vector<std::string> args);

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    core_->states.manage(std::move(value));
    return *this;
  }
  Builder& on_page_load(PageLoadHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Initialises the plugins in the order they were added and prepares the windowing layer.
  Result<App> build(ApplicationContext context);

 private:
  std::shared_ptr<AppCore> core_;
  std::vector<std::unique_ptr<Plugin>> pending_plugins_;
};

// An application core without a windowing layer, for tests of commands and handlers.
std::shared_ptr<AppCore> make_core(std::shared_ptr<const ApplicationContext> context,
                                   std::vector<std::string> args, ShellBackend* backend);

}  // namespace tevra::shell
