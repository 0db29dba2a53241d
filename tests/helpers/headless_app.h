// The program's commands without a window: the real configuration and permission table, the
// program's command table, its managed states and the shell's plugins that need no display
// (event, app, path, and dialogs answered from a preset), over a GLib main loop. The command
// host of the page's tests, the command fuzzer and native tests of the transport stand on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/uri_scheme.h"
#include "util/result.h"

namespace tevra::headless {

// The windowing layer without windows. Work posted to the main thread runs in the default GLib
// main context, on the thread that created the shell; events and exit requests go to the sinks.
class HeadlessShell final : public shell::ShellBackend {
 public:
  using EventSink = std::function<void(std::string, nlohmann::ordered_json)>;
  using ExitSink = std::function<void(int)>;

  HeadlessShell(EventSink on_event, ExitSink on_exit)
      : on_event_(std::move(on_event)), on_exit_(std::move(on_exit)) {}

  bool post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  std::shared_ptr<shell::Window> window(std::string_view) const override { return nullptr; }
  std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
  void emit(std::string event, nlohmann::ordered_json payload) override {
    if (on_event_) on_event_(std::move(event), std::move(payload));
  }
  // An exit or a restart (there is no program to start again) ends nothing by itself.
  void request_exit(int code) override {
    if (on_exit_) on_exit_(code);
  }
  void restart() override { request_exit(0); }

 private:
  EventSink on_event_;
  ExitSink on_exit_;
  std::thread::id main_ = std::this_thread::get_id();
};

// The page of window "main" as the transport sees it, on the application's origin. Scripts the
// program runs in it (channel messages, events sent to it) go to the sink.
class HeadlessWebView final : public shell::WebView {
 public:
  using ScriptSink = std::function<void(std::string)>;
  explicit HeadlessWebView(ScriptSink on_script = {}) : on_script_(std::move(on_script)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string script) override {
    if (on_script_) on_script_(std::move(script));
  }
  Status<> set_zoom(double) override { return err("a headless page has no zoom"); }
  std::string url() const override;

 private:
  ScriptSink on_script_;
  std::string label_ = "main";
};

// Builds the application over `backend`, with `args` as the process's arguments. Dialogs
// answer from TEVRA_DIALOG_PRESET, read only when `args` hold "--automation".
Result<shell::AppHandle> make_headless_app(HeadlessShell& backend, std::vector<std::string> args);

// A call of the page's bridge: POST ipc://localhost/<command> from the application's origin,
// with a JSON text body (or raw bytes, with `content_type` "application/octet-stream").
shell::SchemeRequest ipc_request(const std::string& command, std::string body,
                                 std::shared_ptr<shell::WebView> webview,
                                 std::string content_type = "application/json");

// Sends the request through the transport and runs the main context (on the thread that made
// the shell) until it is answered; none when `timeout` passes first.
std::optional<shell::SchemeResponse> call_and_wait(const shell::AppHandle& app,
                                                   shell::SchemeRequest request,
                                                   std::chrono::milliseconds timeout);

}  // namespace tevra::headless
