/*
 * Wires an application together and gives the rest of the program a handle to it. A builder
 * collects handlers and plugins in one shared core, and building initialises the plugins, creates
 * the GTK layer and stores a plain pointer to it in that core. Handles are cheap copies sharing
 * the core, and window, event and exit calls pass through that pointer. While it is null, before
 * the build ends or in a core made without a backend, those calls do nothing or answer false, null
 * or an empty list.
 */
#include "shell/app.h"

#include "platform/folders.h"
#include "shell/gtk_shell.h"
#include "util/fatal.h"

namespace tevra::shell {

// The core does not own the backend, so the caller must keep it alive while handles may use it;
// null is accepted.
std::shared_ptr<AppCore> make_core(std::shared_ptr<const ApplicationContext> context,
                                   std::vector<std::string> args, ShellBackend* backend) {
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->args = std::move(args);
  core->backend = backend;
  return core;
}

// A host of another type makes the reference cast throw std::bad_cast.
const AppHandle& AppHandle::of(const command::Host& host) {
  return dynamic_cast<const AppHandle&>(host);
}

std::shared_ptr<const command::Host> AppHandle::share() const {
  return std::make_shared<AppHandle>(*this);
}

util::Runtime& AppHandle::runtime() const {
  // Concurrent first callers wait here for a single creation. If creation throws, the flag stays
  // unset and the next call tries again.
  std::call_once(core_->runtime_once, [&] { core_->runtime = util::Runtime::for_this_machine(); });
  return *core_->runtime;
}

// On false without a backend, the task is dropped without being run.
bool AppHandle::post_to_main(std::function<void()> task) const {
  return core_->backend && core_->backend->post_to_main(std::move(task));
}

bool AppHandle::on_main_thread() const {
  return core_->backend && core_->backend->on_main_thread();
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  return core_->backend ? core_->backend->window(label) : nullptr;
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
  return core_->backend ? core_->backend->windows() : std::vector<std::shared_ptr<Window>>{};
}

void AppHandle::emit(std::string event, nlohmann::ordered_json payload) const {
  if (core_->backend) core_->backend->emit(std::move(event), std::move(payload));
}

command::EventSink AppHandle::weak_event_sink() const {
  // The sink holds the core weakly, so storing it in a state or plugin owned by the core makes no
  // ownership cycle. Locking keeps the core alive during the emit; once the core is gone, events
  // are dropped silently.
  return [core = std::weak_ptr<AppCore>(core_)](std::string event, command::AnswerJson payload) {
    if (auto alive = core.lock())
      AppHandle(std::move(alive)).emit(std::move(event), std::move(payload));
  };
}

void AppHandle::exit(int code) const {
  if (core_->backend) core_->backend->request_exit(code);
}

void AppHandle::restart() const {
  if (core_->backend) core_->backend->restart();
}

Result<std::filesystem::path> AppHandle::app_config_dir() const {
  return platform::app_folder(platform::UserFolder::config, config().identifier);
}
Result<std::filesystem::path> AppHandle::app_data_dir() const {
  return platform::app_folder(platform::UserFolder::data, config().identifier);
}
Result<std::filesystem::path> AppHandle::app_cache_dir() const {
  return platform::app_folder(platform::UserFolder::cache, config().identifier);
}
Result<std::filesystem::path> AppHandle::app_log_dir() const {
  auto state = platform::app_folder(platform::UserFolder::state, config().identifier);
  if (!state) return state;
  return *state / "logs";
}

Status<> AppHandle::add_plugin(std::unique_ptr<Plugin> plugin) const {
  const std::string name(plugin->name());
  const auto& settings = config().plugins;
  // A plugin without an entry under its name is initialised with JSON null.
  const nlohmann::json entry = settings.contains(name) ? settings.at(name) : nlohmann::json();
  if (auto initialized = plugin->initialize(*this, entry); !initialized) {
    return err("plugin " + name + " failed to initialize: " + initialized.error());
  }
  // Locked only after initialisation, because the mutex is not recursive and a plugin may look up
  // others through the handle while it initialises.
  std::lock_guard lock(core_->plugins_mutex);
  for (const auto& existing : core_->plugins) {
    if (existing->name() == name) return err("plugin " + name + " is already registered");
  }
  core_->plugins.push_back(std::move(plugin));
  return ok_status();
}

Plugin* AppHandle::plugin(std::string_view name) const {
  std::lock_guard lock(core_->plugins_mutex);
  for (const auto& plugin : core_->plugins) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

// Answers a snapshot, so callers can loop without holding the lock. Later additions may move the
// owning pointers but not the plugins themselves.
std::vector<Plugin*> AppHandle::plugins() const {
  std::lock_guard lock(core_->plugins_mutex);
  std::vector<Plugin*> out;
  out.reserve(core_->plugins.size());
  for (const auto& plugin : core_->plugins) out.push_back(plugin.get());
  return out;
}

App::App(std::shared_ptr<AppCore> core, std::unique_ptr<ShellBackend> backend)
    : core_(std::move(core)), backend_(std::move(backend)) {
  // The backend lives on the heap, so this pointer stays right when the App is moved.
  core_->backend = backend_.get();
}

App::App(App&&) noexcept = default;
App::~App() = default;

void App::run(RunEventHandler on_run_event) {
  auto* shell = dynamic_cast<GtkShell*>(backend_.get());
  if (!shell) fatal("the application has no windowing layer to run");
  shell->run(handle(), std::move(on_run_event));
}

Builder::Builder(std::vector<std::string> args) : core_(std::make_shared<AppCore>()) {
  core_->args = std::move(args);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  pending_plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                            SchemeHandler handler) {
  core_->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::on_page_load(PageLoadHandler handler) {
  core_->page_load.push_back(std::move(handler));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  core_->window_event.push_back(std::move(handler));
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  core_->menu_event.push_back(std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  // A later call replaces the earlier hook, unlike the page, window and menu handlers, which add
  // up.
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  core_->invoke = std::move(handler);
  return *this;
}

Result<App> Builder::build(ApplicationContext context) {
  // Must come before the plugins, since adding one reads its settings through the context.
  core_->context = std::make_shared<const ApplicationContext>(std::move(context));
  // Plugins first: a second copy of the program ends in its single-instance guard before it
  // ever opens the display.
  const AppHandle handle(core_);
  for (auto& plugin : pending_plugins_) {
    // The first failure ends the build, so later plugins are never initialised.
    if (auto added = handle.add_plugin(std::move(plugin)); !added) return Err{added.error()};
  }
  pending_plugins_.clear();
  auto shell = GtkShell::create(core_);
  if (!shell) return Err{shell.error()};
  return App(core_, std::move(*shell));
}

}  // namespace tevra::shell
