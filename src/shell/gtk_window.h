// Window "main" and its web view over GTK 3 and WebKitGTK.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tevra::shell {

class GtkShell;

class GtkWebViewImpl final : public WebView {
 public:
  GtkWebViewImpl(GtkShell& shell, std::string label, WebKitWebView* view);
  ~GtkWebViewImpl() override;

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string script) override;
  Status<> set_zoom(double factor) override;
  std::string url() const override;
  Status<> toggle_devtools() override;
  Result<PhysicalPosition> position_in_window() const override;
  // The shell hands every navigation decision of this view, both stages, to the plugins.
  bool reports_child_frame_navigations() const override { return true; }
  std::shared_ptr<MenuResources> menu_resources() const override { return menus_; }
  void set_menu_resources(std::shared_ptr<MenuResources> menus) { menus_ = std::move(menus); }

  WebKitWebView* native() const { return view_; }
  void detach() { view_ = nullptr; }

 private:
  GtkShell& shell_;
  std::string label_;
  WebKitWebView* view_;  // main thread only; null once the window is gone
  std::shared_ptr<MenuResources> menus_;
};

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  static std::shared_ptr<GtkWindowImpl> create(GtkShell& shell, WebKitWebContext* context,
                                               const WindowConfig& config, const Icon& icon,
                                               const std::vector<std::string>& page_scripts,
                                               const std::string& start_url);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
  std::shared_ptr<WebView> webview() const override { return webview_; }

  Result<bool> is_fullscreen() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;

  Status<> set_inner_size(double logical_width, double logical_height) override;
  Status<> set_outer_position(double logical_x, double logical_y) override;
  Status<> show() override;
  Status<> hide() override;
  Status<> set_focus() override;
  Status<> minimize() override;
  Status<> unminimize() override;
  Status<> set_title(std::string title) override;
  Status<> set_theme(std::optional<Theme> theme) override;
  Status<> close() override;
  Status<> destroy() override;

  Result<WindowFlags> flags() const override;
  Result<std::string> title() const override;
  Result<Theme> theme() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Status<> toggle_maximize() override;
  Status<> toggle_fullscreen() override;
  Status<> set_menu(const std::shared_ptr<MenuObject>& menu) override;
  Status<> enable_accelerator_bridge() override;

  // The GTK window, for dialogs that must sit above it; main thread only, null once gone.
  GtkWidget* native_window() const { return window_; }

  // The page asks to hear close requests; while it does, a close request does not close.
  void set_close_listeners(int count) { close_listeners_ = count; }
  int close_listeners() const { return close_listeners_; }

  std::shared_ptr<GtkWebViewImpl> webview_impl() const { return webview_; }

  // The page's web process has ended without being asked to: nothing listens for close
  // requests any more. Answers whether to load the page again, which is refused when the
  // previous reload after a crash is less than ten seconds old, so a page that crashes while
  // it starts is not reloaded for ever.
  bool on_web_process_ended();

  // Signal entry points (main thread).
  void on_configure(int x, int y, int width, int height);
  bool on_delete();
  void on_destroyed();
  void on_state(bool iconified, bool fullscreen, bool maximized);
  void on_focus(bool focused);
  bool on_key_press(GdkEventKey* event);
  void on_predefined(PredefinedItem item);

 private:
  GtkWindowImpl(GtkShell& shell, std::string label);

  // Runs `op` on the main thread and answers its result.
  template <class T, class F>
  T on_main(F op) const;

  GtkShell& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;               // main thread only; null once destroyed
  GtkWidget* box_ = nullptr;                  // the menu bar above the web view
  std::shared_ptr<MenuObject> menu_;          // the menu shown in the bar, main thread only
  std::vector<GtkAccelGroup*> accel_groups_;  // attached to the window, main thread only
  bool accelerator_bridge_ = false;
  // The last Ctrl key-down given to the web view (no menu item took it), to know it when the
  // web view hands it back unhandled.
  struct KeySeen {
    std::uint32_t time = 0;
    std::uint16_t keycode = 0;
    unsigned state = 0, keyval = 0;
    bool operator==(const KeySeen&) const = default;
  };
  std::optional<KeySeen> last_ctrl_key_;
  std::shared_ptr<GtkWebViewImpl> webview_;
  std::atomic<int> close_listeners_{0};
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload_;  // main thread only
  bool iconified_ = false;
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool focused_ = false;
  int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
  bool has_geometry_ = false;
};

}  // namespace tevra::shell
