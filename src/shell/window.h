// A native window and its web view, as the rest of the program sees them. Operations may be
// called from any thread; the GTK implementation carries them out on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/invoke.h"
#include "shell/menu.h"
#include "util/result.h"

namespace tevra::shell {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

enum class Theme { light, dark };

// The window's states and abilities, read together.
struct WindowFlags {
  bool maximized = false, focused = false, decorated = true, resizable = true;
  bool maximizable = true, minimizable = true, closable = true, enabled = true;
  bool always_on_top = false;
};

// A web view: what commands see of it (its labels, scripts in its top frame), and more.
class WebView : public command::PageView {
 public:
  virtual Status<> set_zoom(double factor) = 0;
  virtual std::string url() const = 0;
  // Where the web view sits inside its window (below a menu bar, say), in physical pixels.
  virtual Result<PhysicalPosition> position_in_window() const {
    return err("not supported by this web view");
  }
  // Opens or closes the web inspector where the build allows it.
  virtual Status<> toggle_devtools() { return err("the web inspector is not available"); }
  // Whether the navigations of this web view's child frames reach the plugins' navigation
  // check with their frame told apart, so that a guard can keep child frames in place.
  virtual bool reports_child_frame_navigations() const { return false; }
  // The native menus this web view's pages made; none where the view cannot hold menus.
  virtual std::shared_ptr<MenuResources> menu_resources() const { return nullptr; }
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::shared_ptr<WebView> webview() const = 0;

  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

  virtual Status<> set_inner_size(double logical_width, double logical_height) = 0;
  virtual Status<> set_outer_position(double logical_x, double logical_y) = 0;
  virtual Status<> show() = 0;
  virtual Status<> hide() = 0;
  virtual Status<> set_focus() = 0;
  virtual Status<> minimize() = 0;
  virtual Status<> unminimize() = 0;
  virtual Status<> set_title(std::string title) = 0;
  virtual Status<> set_theme(std::optional<Theme> theme) = 0;
  // Asks the window to close exactly as its close button would.
  virtual Status<> close() = 0;
  // Destroys the window at once; no close request is raised.
  virtual Status<> destroy() = 0;

  // What the page's window interface may ask besides; a window that cannot tell says so.
  virtual Result<WindowFlags> flags() const { return err(kNotSupported); }
  virtual Result<std::string> title() const { return err(kNotSupported); }
  virtual Result<Theme> theme() const { return err(kNotSupported); }
  virtual Result<PhysicalPosition> inner_position() const { return err(kNotSupported); }
  virtual Result<std::optional<Monitor>> current_monitor() const { return err(kNotSupported); }
  virtual Result<PhysicalPosition> cursor_position() const { return err(kNotSupported); }
  virtual Status<> toggle_maximize() { return err(kNotSupported); }
  virtual Status<> toggle_fullscreen() { return err(kNotSupported); }
  // Shows a whole menu as the window's menu bar, replacing the one shown before.
  virtual Status<> set_menu(const std::shared_ptr<MenuObject>& menu) {
    (void)menu;
    return err(kNotSupported);
  }
  // Gives a Ctrl shortcut to the menu bar when an enabled item has it, else to the page.
  virtual Status<> enable_accelerator_bridge() { return err(kNotSupported); }

 protected:
  static constexpr const char* kNotSupported = "not supported by this window";
};

}  // namespace tevra::shell
