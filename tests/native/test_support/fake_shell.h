// A stand-in for the windowing layer: commands and handlers run against it without a display.
// Work posted to the main thread runs when the test drains it; emitted events are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command/table.h"
#include "shell/app.h"
#include "util/log.h"

namespace tevra::testing {

struct EmittedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

// A window whose geometry and calls the test controls and inspects.
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  std::shared_ptr<shell::WebView> webview() const override { return nullptr; }

  Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
  Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
  Result<bool> is_visible() const override { return query("is_visible", visible); }
  Result<double> scale_factor() const override { return query("scale_factor", scale); }
  Result<shell::PhysicalPosition> outer_position() const override {
    return query("outer_position", position);
  }
  Result<shell::PhysicalSize> outer_size() const override { return query("outer_size", outer); }
  Result<shell::PhysicalSize> inner_size() const override { return query("inner_size", inner); }
  Result<std::vector<shell::Monitor>> available_monitors() const override {
    return query("available_monitors", monitors);
  }
  Result<std::optional<shell::Monitor>> primary_monitor() const override {
    return query("primary_monitor", primary);
  }

  Status<> set_inner_size(double w, double h) override {
    return record("set_inner_size " + std::to_string(static_cast<long>(w)) + "x" +
                  std::to_string(static_cast<long>(h)));
  }
  Status<> set_outer_position(double x, double y) override {
    return record("set_outer_position " + std::to_string(static_cast<long>(x)) + "," +
                  std::to_string(static_cast<long>(y)));
  }
  Status<> show() override {
    auto done = record("show");
    if (done) visible = true;
    return done;
  }
  Status<> hide() override {
    auto done = record("hide");
    if (done) visible = false;
    return done;
  }
  Status<> set_focus() override { return record("set_focus"); }
  Status<> minimize() override { return record("minimize"); }
  Status<> unminimize() override { return record("unminimize"); }
  Status<> set_title(std::string title) override { return record("set_title " + title); }
  Status<> set_theme(std::optional<shell::Theme>) override { return record("set_theme"); }
  Status<> close() override { return record("close"); }
  Status<> destroy() override { return record("destroy"); }
  Status<> enable_accelerator_bridge() override { return record("enable_accelerator_bridge"); }
  // Shows nothing; keeps the menu so a test can see which one the window would show.
  Status<> set_menu(const std::shared_ptr<shell::MenuObject>& shown) override {
    auto done = record("set_menu " + std::to_string(shown ? shown->rid() : 0));
    if (done) menu = shown;
    return done;
  }

  // The calls made so far, each as its name and arguments ("set_outer_position 10,20").
  std::vector<std::string> calls_made() const {
    std::lock_guard lock(mutex_);
    return calls;
  }

  bool fullscreen = false, minimized = false, visible = false;
  double scale = 1.0;
  shell::PhysicalPosition position{100, 100};
  shell::PhysicalSize outer{1280, 800}, inner{1280, 800};
  std::vector<shell::Monitor> monitors{{"screen", {0, 0}, {1920, 1080}, 1.0}};
  std::optional<shell::Monitor> primary = shell::Monitor{"screen", {0, 0}, {1920, 1080}, 1.0};
  // Names of the queries and calls that fail ("inner_size", "show" ...); a failing call is
  // still recorded.
  std::set<std::string, std::less<>> failing;
  std::vector<std::string> calls;
  std::shared_ptr<shell::MenuObject> menu;

 private:
  template <class T>
  Result<T> query(std::string_view name, const T& value) const {
    if (failing.contains(name)) return err(std::string(name) + " failed");
    return value;
  }
  Status<> record(std::string call) {
    const std::string name = call.substr(0, call.find(' '));
    {
      std::lock_guard lock(mutex_);
      calls.push_back(std::move(call));
    }
    if (failing.contains(name)) return err(name + " failed");
    return ok_status();
  }
  mutable std::mutex mutex_;
  std::string label_;
};

// A web view known by its label; it records the scripts run in it.
class FakeWebView final : public shell::WebView {
 public:
  explicit FakeWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
  Status<> set_zoom(double factor) override {
    zoom = factor;
    return ok_status();
  }
  std::string url() const override { return "app://tevra.localhost/"; }
  bool reports_child_frame_navigations() const override { return reports_child_frames; }
  std::shared_ptr<shell::MenuResources> menu_resources() const override { return menus; }

  std::vector<std::string> scripts;
  // Null unless a test gives the view a table of real GTK menus.
  std::shared_ptr<shell::MenuResources> menus;
  double zoom = 1.0;
  bool reports_child_frames = true;

 private:
  std::string label_;
};

class FakeShell final : public shell::ShellBackend {
 public:
  bool post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  std::shared_ptr<shell::Window> window(std::string_view label) const override;
  std::vector<std::shared_ptr<shell::Window>> windows() const override;
  void emit(std::string event, nlohmann::ordered_json payload) override;
  void request_exit(int code) override;
  void restart() override { restarts += 1; }

  // Runs the work posted to the main thread so far (on the calling thread).
  std::size_t drain();
  // Waits until at least `count` tasks were posted since the start (or the time runs out).
  bool wait_for_posts(std::size_t count, std::chrono::milliseconds timeout);
  // Waits until an exit was requested (or the time runs out).
  bool wait_for_exit(std::chrono::milliseconds timeout);
  std::size_t posted_count() const;
  std::optional<int> requested_exit() const;
  std::vector<EmittedEvent> events() const;

  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> window_list;
  std::optional<int> exit_code;
  int restarts = 0;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t posted_total_ = 0;
  std::deque<std::function<void()>> posted_;
  std::vector<EmittedEvent> events_;
  std::thread::id main_ = std::this_thread::get_id();
};

// An application over the fake shell, with the program's real configuration and per-user
// folders inside `home`.
struct TestApp {
  explicit TestApp(const std::filesystem::path& home = {},
                   std::vector<std::string> args = {"tevra"});
  ~TestApp();

  shell::AppHandle handle;
  std::shared_ptr<FakeShell> shell;
  std::filesystem::path home;  // XDG folders live below it
  command::CommandTable table;
  // The web view commands are sent from (none unless a test sets one).
  std::shared_ptr<command::PageView> caller;

  // Sends one command through the real dispatcher and waits for its answer.
  command::InvokeResponse invoke(const std::string& command,
                                 nlohmann::json args = nlohmann::json::object());
  command::InvokeResponse invoke_raw(const std::string& command, command::InvokeBody body);
  // Whether the dispatcher knew the name.
  bool last_handled = false;

 private:
  std::map<std::string, std::string> saved_env_;
};

// Collects what the program logs while it lives, at the given level and above; the log has no
// outputs again afterwards.
class LogCapture {
 public:
  explicit LogCapture(log::Level level = log::Level::warn);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    log::Level level;
    std::string text;  // "[target] message"
  };
  std::vector<Line> lines() const;
  // The texts only, in order.
  std::vector<std::string> texts() const;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

// Sets (or, with nothing, removes) environment variables for the object's life.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh, empty temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tevra::testing
