// The windowing layer over GTK 3 and WebKitGTK: the event loop, the web context with the URI
// schemes, the windows and web views of the configuration, and the run events.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tevra::shell {

class GtkWindowImpl;

class GtkShell final : public ShellBackend {
 public:
  static Result<std::unique_ptr<GtkShell>> create(const std::shared_ptr<AppCore>& core);

  // Whether the system asks for the dark variant, when it does so through a theme forced in
  // GTK_THEME ("Adwaita:dark"); nothing otherwise. Read on the main thread.
  static std::optional<bool> forced_system_dark();
  ~GtkShell() override;

  bool post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  std::shared_ptr<Window> window(std::string_view label) const override;
  std::vector<std::shared_ptr<Window>> windows() const override;
  void emit(std::string event, nlohmann::ordered_json payload) override;
  void request_exit(int code) override;
  void restart() override;

  [[noreturn]] void run(const AppHandle& app, RunEventHandler on_run_event);

  // Called by the windows, on the main thread.
  void window_event(GtkWindowImpl& window, const WindowEvent& event);
  void page_load(GtkWindowImpl& window, const PageLoadPayload& payload);
  bool navigation_allowed(GtkWindowImpl& window, const std::string& url, NavigationFrame frame);
  void menu_event(const MenuEvent& event);

  std::shared_ptr<GtkWindowImpl> window_for(WebKitWebView* view) const;
  AppHandle handle() const { return AppHandle(core_.lock()); }
  bool automation() const { return automation_; }

  // The origin from which the application's own pages are served.
  static constexpr const char* kAppOrigin = "app://tevra.localhost";

 private:
  GtkShell(const std::shared_ptr<AppCore>& core, WebKitWebContext* context, bool automation);
  void register_schemes();
  void on_ready();
  void deliver(const RunEvent& event);
  [[noreturn]] void restart_now();
  [[noreturn]] void finish_process();
  std::vector<std::string> page_scripts() const;

  std::weak_ptr<AppCore> core_;
  WebKitWebContext* context_;
  bool automation_;
  std::thread::id main_thread_;
  RunEventHandler on_run_event_;
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_finished_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<int> exit_code_{0};
  // The program's path as started: a restart after an update runs the program installed
  // there now, not the image of this process.
  std::string executable_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
};

}  // namespace tevra::shell
