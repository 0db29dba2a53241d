// A plugin of the shell: initialised in the order it was added, it may inject page scripts,
// take part in navigation decisions and answer its own "plugin:<name>|<command>" calls through
// a command table of its own.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "command/invoke.h"
#include "command/table.h"
#include "shell/events.h"
#include "util/result.h"

namespace tevra::shell {

class AppHandle;

// Which frame a navigation decision is about. The web view asks twice: before a navigation
// starts, when it does not say which frame navigates, and again when the response of a frame's
// document arrives, when it does.
enum class NavigationFrame { undecided, main, child };

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;

  // Called once, with the plugin's entry of the configuration's plugin settings (null if none).
  virtual Status<> initialize(const AppHandle& app, const nlohmann::json& settings) {
    (void)app;
    (void)settings;
    return ok_status();
  }

  // Scripts run in the top frame of every page before the page's own scripts.
  virtual std::vector<std::string> init_scripts() const { return {}; }

  // Whether a navigation of a web view (its main frame or a child frame) may proceed. An
  // undecided frame is allowed when it would be allowed in one of the two.
  virtual bool on_navigation(WebView& webview, const std::string& url, NavigationFrame frame) {
    (void)webview;
    (void)url;
    (void)frame;
    return true;
  }

  // A web view was created; its navigations reach on_navigation from now on.
  virtual void on_webview_ready(const std::shared_ptr<WebView>& webview) { (void)webview; }

  // A page load of a web view started or finished; called before the application's handlers.
  virtual void on_page_load(const AppHandle& app, WebView& webview,
                            const PageLoadPayload& payload) {
    (void)app;
    (void)webview;
    (void)payload;
  }

  virtual void on_run_event(const AppHandle& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }

  // The plugin's commands, by their names after "plugin:<name>|", in the shape of the
  // application's own table. The shell dispatches them on the event-loop thread.
  const command::CommandTable& commands() const { return commands_; }

 protected:
  command::CommandTable commands_;
};

}  // namespace tevra::shell
