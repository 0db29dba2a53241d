/*
 * Builds a GTK window with a WebKit view inside and turns calls from any thread into GTK calls on
 * the main thread. Window queries and commands go through on_main, which runs them in place or
 * posts them to the event loop and waits for the answer; the web view's own methods check the
 * thread themselves. In the other direction, GTK signals reach small free functions that forward
 * to the window object, which caches state and reports events to the shell. The cached flags
 * therefore follow what GTK last signalled, not what was last requested. Once the destroy signal
 * has come, window_ is null and operations that need the window answer with an error.
 */
#include "shell/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/glib_ptr.h"
#include "shell/gtk_shell.h"
#include "util/log.h"

namespace tevra::shell {
namespace {

// The shared answer of operations that find window_ or view_ already null.
constexpr const char* kGone = "the window no longer exists";

// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0
// and values outside the range are clamped before the cast, which would otherwise not be able to
// hold them.
std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(std::llround(v));
}

// The unsigned counterpart for sizes: negative values and NaN become 0, and values from 4294967295
// up are held at the maximum.
std::uint32_t to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(std::llround(v));
}

// Scales a monitor's logical geometry by its own factor: a 1920x1080 monitor at (1920, 0) with
// scale 2 is reported as 3840x2160 at (3840, 0). A monitor without a model name gets an empty
// name, and a scale below 1 counts as 1.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  Monitor out;
  out.name = model ? model : "";
  out.scale_factor = scale > 0 ? scale : 1;
  // GDK works in logical units; the window interface speaks physical pixels.
  out.position = {to_i32(geometry.x * out.scale_factor), to_i32(geometry.y * out.scale_factor)};
  out.size = {to_u32(geometry.width * out.scale_factor),
              to_u32(geometry.height * out.scale_factor)};
  return out;
}

// Asks GTK for position and size instead of reading the event, so the numbers have the same
// meaning as in outer_position and inner_size. Returning FALSE lets GTK go on with its own
// handling of the event.
gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  static_cast<GtkWindowImpl*>(data)->on_configure(x, y, width, height);
  return FALSE;
}

// TRUE stops GTK here and the window stays open; FALSE lets the default handling destroy it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<GtkWindowImpl*>(data)->on_delete() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->on_destroyed();
}

// A page (or an automation session) asking its web view to close is a close request.
void on_webview_close(WebKitWebView*, gpointer data) {
  (void)static_cast<GtkWindowImpl*>(data)->close();
}

// Takes the complete new state rather than the changed bits, so the three cached flags are right
// after a single event whatever came before.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->on_state(
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0,
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->on_focus(true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->on_focus(false);
  return FALSE;
}

gboolean on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<GtkWindowImpl*>(data)->on_key_press(event) ? TRUE : FALSE;
}

// Maps a menu item to the WebKit command that does it in the page. A null answer tells
// on_predefined that the item is not an editing one and is to be handled by the window.
const char* editing_command(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedItem::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedItem::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedItem::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedItem::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedItem::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

// GTK keeps Tab for moving the focus and never lets an accelerator group act on it, so the
// menu's Ctrl+Tab and Ctrl+Shift+Tab (which arrives as ISO_Left_Tab) are looked up here the way
// GTK looks up every other accelerator of the window.
bool activate_tab_accelerator(GtkWindow* window, const GdkEventKey* event, unsigned modifiers) {
  // Both keyvals are looked up as plain Tab below; Shift is still told apart, because it stays in
  // the modifiers.
  if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab) return false;
  const auto mods = static_cast<GdkModifierType>(modifiers);
  gchar* name = gtk_accelerator_name(GDK_KEY_Tab, mods);
  // Accelerator groups identify an accelerator by the quark of its name. If that string was never
  // turned into a quark, no group can hold this accelerator, and trying it without creating one
  // keeps the quark table from growing.
  const GQuark quark = g_quark_try_string(name);
  g_free(name);
  if (quark == 0) return false;
  for (GSList* group = gtk_accel_groups_from_object(G_OBJECT(window)); group; group = group->next) {
    // A group answers true only if something acted on the key; otherwise the next group attached
    // to the window gets its turn.
    if (gtk_accel_group_activate(GTK_ACCEL_GROUP(group->data), quark, G_OBJECT(window), GDK_KEY_Tab,
                                 mods)) {
      return true;
    }
  }
  return false;
}

}  // namespace

GtkWebViewImpl::GtkWebViewImpl(GtkShell& shell, std::string label, WebKitWebView* view)
    : shell_(shell), label_(std::move(label)), view_(view) {}

GtkWebViewImpl::~GtkWebViewImpl() = default;

// Fire and forget: the call has no completion callback, so neither the script's value nor its
// errors come back. On the main thread it is handed to WebKit at once, elsewhere it is queued with
// its own copy of the text.
void GtkWebViewImpl::evaluate_script(std::string script) {
  auto run = [this, script = std::move(script)] {
    // Tested when the task runs and not when it is posted, since the window may be destroyed in
    // between.
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  if (shell_.on_main_thread()) {
    run();
  } else {
    shell_.post_to_main(std::move(run));
  }
}

Status<> GtkWebViewImpl::set_zoom(double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!(factor > 0)) return err("invalid zoom factor");
  auto apply = [this, factor] {
    if (view_) webkit_web_view_set_zoom_level(view_, factor);
  };
  if (shell_.on_main_thread()) {
    if (!view_) return err(kGone);
    apply();
    return ok_status();
  }
  // Success off the main thread means only that the change was queued; a view that is gone by the
  // time it runs is passed over silently.
  if (!shell_.post_to_main(std::move(apply))) return err("the event loop is not running");
  return ok_status();
}

// Must be called on the main thread; other threads get an error instead of a posted task. It works
// only if the developer extras were switched on when the window was created.
Status<> GtkWebViewImpl::toggle_devtools() {
  if (!shell_.on_main_thread()) return err("the web inspector is reached from the main thread");
  if (!view_) return err(kGone);
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_))) {
    return err("the web inspector is not available");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view of its own only while it is open, so this serves as the test for
  // which way to toggle.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return ok_status();
}

// Gives the offset of the view's top left corner within its toplevel window, in physical pixels.
// With a menu bar 30 logical pixels high above the view and a scale of 2, y grows by 60.
Result<PhysicalPosition> GtkWebViewImpl::position_in_window() const {
  if (!shell_.on_main_thread()) return err("the web view is measured on the main thread");
  if (!view_) return err(kGone);
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0;
  // GTK returns the widget itself when it has no parent, in which case there is nothing to measure
  // against and the offset stays (0, 0).
  if (toplevel && toplevel != widget)
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  const double scale = gtk_widget_get_scale_factor(widget);
  return PhysicalPosition{to_i32(x * scale), to_i32(y * scale)};
}

// An empty string stands for a view that is gone, a call off the main thread, and a view that has
// no address yet.
std::string GtkWebViewImpl::url() const {
  if (!view_ || !shell_.on_main_thread()) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

GtkWindowImpl::GtkWindowImpl(GtkShell& shell, std::string label)
    : shell_(shell), label_(std::move(label)) {}

GtkWindowImpl::~GtkWindowImpl() = default;

// Builds the whole window on the calling thread, which must be the main one because GTK is used
// directly. The order matters: the widgets are nested first, then the signals connected, and only
// then is the page loaded and the window shown, so that the first events already find their
// handlers.
std::shared_ptr<GtkWindowImpl> GtkWindowImpl::create(GtkShell& shell, WebKitWebContext* context,
                                                     const WindowConfig& config, const Icon& icon,
                                                     const std::vector<std::string>& page_scripts,
                                                     const std::string& start_url) {
  auto self = std::shared_ptr<GtkWindowImpl>(new GtkWindowImpl(shell, config.label));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = window;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height));
  // Either limit may be given alone; the missing one goes in as 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
  // A fixed position needs both coordinates. With only one of them it is ignored, and centring
  // applies if it was asked for.
  if (config.x && config.y) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(*config.x), static_cast<int>(*config.y));
  } else if (config.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (!icon.rgba.empty()) {
    // The pixbuf refers to the icon's bytes without copying or freeing them, so they must stay
    // alive and unchanged for as long as GTK uses it. The last size is the row length: four bytes
    // a pixel, so a 32 pixel wide icon has rows of 128 bytes.
    const platform::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
  }

  const platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The scripts run at document start, before the page's own, so the page can rely on what they
  // set up. They go into the top frame only; embedded frames do not get them. The null lists put
  // no limit on the addresses.
  for (const std::string& script : page_scripts) {
    const std::unique_ptr<WebKitUserScript, platform::GlibFree<webkit_user_script_unref>>
        user_script(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                           nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }
  // The context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new with properties. The view starts with a floating reference that the box
  // takes over when the view is packed, so it lives and dies with the window's widgets.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   content.get(), "is-controlled-by-automation", shell.automation(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The mere presence of the variable counts, not its value: TEVRA_DEVTOOLS=0 enables the
  // inspector as well.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TEVRA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  self->webview_ = std::make_shared<GtkWebViewImpl>(shell, config.label, view);
  // The menu callback gets a weak reference because the window owns the web view that is given the
  // callback; a strong one could make the window keep itself alive. An item chosen after the
  // window is gone does nothing.
  std::weak_ptr<GtkWindowImpl> weak = self;
  self->webview_->set_menu_resources(std::make_shared<MenuResources>(
      MenuActions{[&shell](const std::string& id) { shell.menu_event(MenuEvent{id}); },
                  [weak](PredefinedItem item) {
                    if (auto owner = weak.lock()) owner->on_predefined(item);
                  }}));
  // A menu bar, once the page sets one, sits above the web view.
  self->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), self->box_);
  gtk_box_pack_end(GTK_BOX(self->box_), GTK_WIDGET(view), TRUE, TRUE, 0);
  // Showing the window does not show its children, so the box and the view are made visible here
  // even if the window itself starts hidden; a later show() then needs to touch only the window.
  gtk_widget_show(self->box_);
  gtk_widget_show(GTK_WIDGET(view));

  // The handlers receive a bare pointer that holds no ownership, so a shared_ptr to this object
  // must exist for as long as the GTK window can send signals.
  GtkWindowImpl* raw = self.get();
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press_event), raw);
  g_signal_connect(view, "close", G_CALLBACK(on_webview_close), raw);

  webkit_web_view_load_uri(view, start_url.c_str());
  if (config.visible) gtk_widget_show(window);
  return self;
}

// Runs op on the main thread and returns its answer. On the main thread it is called directly,
// because waiting there for a posted task would block the very loop that has to run it. Other
// threads block until the task has run, so they must not hold a lock that the main thread may need
// meanwhile. T has to be constructible from Err. The operations test window_ inside op, since the
// window may vanish between posting and running.
template <class T, class F>
T GtkWindowImpl::on_main(F op) const {
  if (shell_.on_main_thread()) return op();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  if (!shell_.post_to_main([promise, op]() mutable { promise->set_value(op()); })) {
    return Err{std::string("the event loop is not running")};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Err{std::string("the event loop is not running")};
  }
}

// Answers from the flag that on_state last stored, so a change just requested shows only after GTK
// has reported it.
Result<bool> GtkWindowImpl::is_fullscreen() const {
  return on_main<Result<bool>>([this]() -> Result<bool> {
    if (!window_) return err(kGone);
    return fullscreen_;
  });
}

Result<bool> GtkWindowImpl::is_minimized() const {
  return on_main<Result<bool>>([this]() -> Result<bool> {
    if (!window_) return err(kGone);
    return iconified_;
  });
}

// Reads the widget's own show or hide flag; a minimized window still counts as visible.
Result<bool> GtkWindowImpl::is_visible() const {
  return on_main<Result<bool>>([this]() -> Result<bool> {
    if (!window_) return err(kGone);
    return static_cast<bool>(gtk_widget_get_visible(window_));
  });
}

Result<double> GtkWindowImpl::scale_factor() const {
  return on_main<Result<double>>([this]() -> Result<double> {
    if (!window_) return err(kGone);
    return static_cast<double>(gtk_widget_get_scale_factor(window_));
  });
}

// GTK's position counts the window manager's frame, whereas inner_position asks for the origin of
// the content's native window.
Result<PhysicalPosition> GtkWindowImpl::outer_position() const {
  return on_main<Result<PhysicalPosition>>([this]() -> Result<PhysicalPosition> {
    if (!window_) return err(kGone);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const double scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{to_i32(x * scale), to_i32(y * scale)};
  });
}

Result<PhysicalSize> GtkWindowImpl::outer_size() const {
  return on_main<Result<PhysicalSize>>([this]() -> Result<PhysicalSize> {
    if (!window_) return err(kGone);
    const double scale = gtk_widget_get_scale_factor(window_);
    // The native window exists only once the widget is realized. Before that there is no frame to
    // measure, and the size without a frame is the nearest answer.
    if (GdkWindow* native = gtk_widget_get_window(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(native, &frame);
      return PhysicalSize{to_u32(frame.width * scale), to_u32(frame.height * scale)};
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return PhysicalSize{to_u32(width * scale), to_u32(height * scale)};
  });
}

Result<PhysicalSize> GtkWindowImpl::inner_size() const {
  return on_main<Result<PhysicalSize>>([this]() -> Result<PhysicalSize> {
    if (!window_) return err(kGone);
    const double scale = gtk_widget_get_scale_factor(window_);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return PhysicalSize{to_u32(width * scale), to_u32(height * scale)};
  });
}

// Needs a display but not a living window: after destruction the default display is asked instead.
// The same holds for primary_monitor and cursor_position.
Result<std::vector<Monitor>> GtkWindowImpl::available_monitors() const {
  return on_main<Result<std::vector<Monitor>>>([this]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    if (!display) return err("no display");
    std::vector<Monitor> out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
        out.push_back(monitor_of(monitor));
    }
    return out;
  });
}

Result<std::optional<Monitor>> GtkWindowImpl::primary_monitor() const {
  return on_main<Result<std::optional<Monitor>>>([this]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    if (!display) return err("no display");
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // Having no primary monitor is a normal answer, an empty optional, and not an error.
    if (!primary) return std::optional<Monitor>{};
    return std::optional<Monitor>(monitor_of(primary));
  });
}

// Takes logical units while the getters return physical ones: on a display with scale 2, setting
// 800x600 reads back as 1600x1200. Fractions are cut off and the result is kept at 1 or more,
// because GTK refuses sizes of zero or less; 0.5 becomes 1.
Status<> GtkWindowImpl::set_inner_size(double logical_width, double logical_height) {
  return on_main<Status<>>([this, logical_width, logical_height]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(logical_width)),
                      std::max(1, static_cast<int>(logical_height)));
    return ok_status();
  });
}

// Logical units as in set_inner_size, with fractions cut towards zero: -10.7 moves to -10.
// Negative coordinates are allowed, as a position may lie left of or above the origin.
Status<> GtkWindowImpl::set_outer_position(double logical_x, double logical_y) {
  return on_main<Status<>>([this, logical_x, logical_y]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(logical_x), static_cast<int>(logical_y));
    return ok_status();
  });
}

Status<> GtkWindowImpl::show() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_widget_show(window_);
    return ok_status();
  });
}

Status<> GtkWindowImpl::hide() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_widget_hide(window_);
    return ok_status();
  });
}

// Presenting the window also shows it if it was hidden. The web view then takes the keyboard
// focus, so that typing reaches the page and not another widget of the window.
Status<> GtkWindowImpl::set_focus() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_present(GTK_WINDOW(window_));
    if (webview_ && webview_->native()) gtk_widget_grab_focus(GTK_WIDGET(webview_->native()));
    return ok_status();
  });
}

// Only a request to the window manager: success says it was sent, and is_minimized changes once
// the window-state event arrives.
Status<> GtkWindowImpl::minimize() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_iconify(GTK_WINDOW(window_));
    return ok_status();
  });
}

Status<> GtkWindowImpl::unminimize() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_deiconify(GTK_WINDOW(window_));
    return ok_status();
  });
}

Status<> GtkWindowImpl::set_title(std::string title) {
  return on_main<Status<>>([this, title = std::move(title)]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return ok_status();
  });
}

// The setting belongs to the whole application, so this changes the look of its other windows too
// and needs no living window.
Status<> GtkWindowImpl::set_theme(std::optional<Theme> theme) {
  return on_main<Status<>>([theme]() -> Status<> {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return err("no GTK settings");
    if (theme) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::dark, nullptr);
    } else if (const auto system_dark = GtkShell::forced_system_dark()) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", *system_dark, nullptr);
    } else {
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    }
    return ok_status();
  });
}

// Asks for closing the way the title bar button does, so on_delete runs later and may keep the
// window open. Success means that the request was made, not that the window is gone.
Status<> GtkWindowImpl::close() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_window_close(GTK_WINDOW(window_));
    return ok_status();
  });
}

// Skips the close request: on_delete is not asked and the page cannot hold the window back. The
// destroy handler runs within this call, so window_ is null when it returns.
Status<> GtkWindowImpl::destroy() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    gtk_widget_destroy(window_);
    return ok_status();
  });
}

Result<WindowFlags> GtkWindowImpl::flags() const {
  return on_main<Result<WindowFlags>>([this]() -> Result<WindowFlags> {
    if (!window_) return err(kGone);
    GtkWindow* window = GTK_WINDOW(window_);
    WindowFlags flags;
    flags.maximized = maximized_;
    flags.focused = gtk_window_is_active(window) || focused_;
    flags.decorated = gtk_window_get_decorated(window);
    flags.resizable = gtk_window_get_resizable(window);
    // GTK has no separate switch for this, and toggle_maximize ignores windows that cannot be
    // resized, so the two agree.
    flags.maximizable = flags.resizable;
    flags.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
    flags.closable = gtk_window_get_deletable(window);
    flags.enabled = gtk_widget_get_sensitive(window_);
    // Whether the window is kept above can be read only from its native window; the flag keeps its
    // initial value until there is one.
    if (GdkWindow* native = gtk_widget_get_window(window_)) {
      flags.always_on_top = (gdk_window_get_state(native) & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    return flags;
  });
}

Result<std::string> GtkWindowImpl::title() const {
  return on_main<Result<std::string>>([this]() -> Result<std::string> {
    if (!window_) return err(kGone);
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(title ? title : "");
  });
}

Result<Theme> GtkWindowImpl::theme() const {
  return on_main<Result<Theme>>([]() -> Result<Theme> {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return err("no GTK settings");
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    // g_object_get hands over a copy of the string, which this owner frees on return.
    const platform::GCharPtr owned_name(theme_name);
    const std::string name = owned_name ? owned_name.get() : "";
    // A theme can also be dark by name: "Adwaita-dark" ends in the five characters compared here,
    // in any letter case. The length test comes first so that a shorter name is not read from
    // before its start.
    const bool dark_theme =
        name.size() >= 5 && g_ascii_strcasecmp(name.c_str() + name.size() - 5, "-dark") == 0;
    return prefer_dark || dark_theme ? Theme::dark : Theme::light;
  });
}

Result<PhysicalPosition> GtkWindowImpl::inner_position() const {
  return on_main<Result<PhysicalPosition>>([this]() -> Result<PhysicalPosition> {
    if (!window_) return err(kGone);
    const double scale = gtk_widget_get_scale_factor(window_);
    GdkWindow* native = gtk_widget_get_window(window_);
    int x = 0, y = 0;
    if (native) {
      gdk_window_get_origin(native, &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return PhysicalPosition{to_i32(x * scale), to_i32(y * scale)};
  });
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
  return on_main<Result<std::optional<Monitor>>>([this]() -> Result<std::optional<Monitor>> {
    if (!window_) return err(kGone);
    GdkWindow* native = gtk_widget_get_window(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    // A window that is not yet realized is on no monitor, which is answered with an empty optional
    // instead of an error.
    if (!native || !display) return std::optional<Monitor>{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(monitor_of(monitor));
  });
}

Result<PhysicalPosition> GtkWindowImpl::cursor_position() const {
  return on_main<Result<PhysicalPosition>>([this]() -> Result<PhysicalPosition> {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    if (!display) return err("no display");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The pointer's logical coordinates are scaled by this window's factor, or left as they are
    // when the window is gone.
    const double scale = window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
    return PhysicalPosition{to_i32(x * scale), to_i32(y * scale)};
  });
}

Status<> GtkWindowImpl::toggle_maximize() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    // A window of fixed size stays as it is, and that counts as success.
    if (!gtk_window_get_resizable(GTK_WINDOW(window_))) return ok_status();
    // The direction comes from the state GTK last reported, so a second call made before the
    // window-state event arrives repeats the first request instead of undoing it.
    if (maximized_) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
    return ok_status();
  });
}

Status<> GtkWindowImpl::toggle_fullscreen() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    if (fullscreen_) {
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    } else {
      gtk_window_fullscreen(GTK_WINDOW(window_));
    }
    return ok_status();
  });
}

// Puts the menu's bar above the web view in place of the previous one. All checks come before the
// first change, so a refused menu leaves the old bar standing.
Status<> GtkWindowImpl::set_menu(const std::shared_ptr<MenuObject>& menu) {
  return on_main<Status<>>([this, menu]() -> Status<> {
    if (!window_) return err(kGone);
    if (!menu || menu->kind() != MenuKind::menu) return err("only a whole menu can be shown");
    if (menu_ == menu) return ok_status();
    GtkWidget* bar = menu->widget();
    // A GTK widget can have only one parent, so a bar that sits in another container cannot be
    // packed here.
    if (GtkWidget* holder = gtk_widget_get_parent(bar); holder && holder != box_) {
      return err("the menu is shown elsewhere");
    }
    if (menu_ && gtk_widget_get_parent(menu_->widget()) == box_) {
      gtk_container_remove(GTK_CONTAINER(box_), menu_->widget());
    }
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box_), bar, 0);
    GtkAccelGroup* group = menu->accel_group();
    // The groups added so far are remembered so that none is attached twice: going from menu A to
    // B and back to A adds A's group only the first time.
    if (std::find(accel_groups_.begin(), accel_groups_.end(), group) == accel_groups_.end()) {
      gtk_window_add_accel_group(GTK_WINDOW(window_), group);
      accel_groups_.push_back(group);
    }
    // Holding the menu keeps it alive while its bar is shown, and lets the next call find the bar
    // to remove.
    menu_ = menu;
    return ok_status();
  });
}

// Until this is called, on_key_press leaves all keys to GTK's default handling.
Status<> GtkWindowImpl::enable_accelerator_bridge() {
  return on_main<Status<>>([this]() -> Status<> {
    if (!window_) return err(kGone);
    accelerator_bridge_ = true;
    return ok_status();
  });
}

// One press does one thing. A Ctrl key-down that an enabled item of the menu bar answers to is
// the menu's alone: the web view never sees it (Ctrl+Shift+S saves as, and the editor does not
// strike the selection through as well). Any other Ctrl key goes to the focused widget, the web
// view, whose page may keep it; the web view hands a key its page left alone back to the window,
// and that second pass only lets the web view see it again. A greyed item answers to nothing, so
// its key reaches the page (a dialog that greys the menu keeps its own keys).
bool GtkWindowImpl::on_key_press(GdkEventKey* event) {
  if (!accelerator_bridge_ || !window_) return false;
  // The mask drops locks such as Caps Lock, which would otherwise make the same shortcut look
  // different.
  const unsigned modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if ((modifiers & GDK_CONTROL_MASK) == 0 || (modifiers & GDK_MOD1_MASK) != 0) return false;
  const KeySeen seen{event->time, event->hardware_keycode, event->state, event->keyval};
  GtkWindow* window = GTK_WINDOW(window_);
  // A key handed back by the web view carries the same time, keycode, state and keyval as the one
  // stored below. Ctrl+F without a menu item is stored and passed on; when it returns unused it
  // matches here and skips the menu. A new press has a new time and starts afresh.
  if (last_ctrl_key_ == seen) {
    gtk_window_propagate_key_event(window, event);
    return true;
  }
  if (gtk_window_activate_key(window, event) ||
      activate_tab_accelerator(window, event, modifiers)) {
    return true;
  }
  // Stored before the key is passed on, so that it is recognised however soon it comes back.
  last_ctrl_key_ = seen;
  gtk_window_propagate_key_event(window, event);
  // Reported as handled even if no widget used the key, since GTK's default handler would
  // otherwise send it to the focused widget once more.
  return true;
}

// Runs a ready-made menu item. Editing items act on the page through the web view and do nothing
// once it is gone; the others act on the window, and items listed in neither place are ignored.
void GtkWindowImpl::on_predefined(PredefinedItem item) {
  if (const char* command = editing_command(item)) {
    if (webview_ && webview_->native()) {
      webkit_web_view_execute_editing_command(webview_->native(), command);
    }
    return;
  }
  switch (item) {
    case PredefinedItem::close_window:
    case PredefinedItem::quit:
      // Quitting is closing window "main" here, through its close request.
      (void)close();
      break;
    case PredefinedItem::minimize:
      (void)minimize();
      break;
    case PredefinedItem::maximize:
      (void)toggle_maximize();
      break;
    case PredefinedItem::fullscreen:
      (void)toggle_fullscreen();
      break;
    default:
      break;
  }
}

// Splits GTK's single configure signal into resize and move events and drops repeats. The first
// call reports both; after that, going from (0, 0) to (10, 0) at an unchanged 800x600 sends only a
// move. The comparison is made in logical units, while the events carry physical pixels.
void GtkWindowImpl::on_configure(int x, int y, int width, int height) {
  const bool moved = !has_geometry_ || x != last_x_ || y != last_y_;
  const bool resized = !has_geometry_ || width != last_width_ || height != last_height_;
  // The new geometry is stored before any event goes out, so a handler that causes another
  // configure signal is compared against current values.
  has_geometry_ = true;
  last_x_ = x;
  last_y_ = y;
  last_width_ = width;
  last_height_ = height;
  const double scale = window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
  if (resized) {
    WindowEvent event{WindowEvent::Kind::resized};
    event.size = {to_u32(width * scale), to_u32(height * scale)};
    shell_.window_event(*this, event);
  }
  if (moved) {
    WindowEvent event{WindowEvent::Kind::moved};
    event.position = {to_i32(x * scale), to_i32(y * scale)};
    shell_.window_event(*this, event);
  }
}

// The shell hears of the request in either case. With at least one close listener in the page the
// window is kept open and the page is told; without one the answer is false and GTK destroys the
// window.
bool GtkWindowImpl::on_delete() {
  shell_.window_event(*this, WindowEvent{WindowEvent::Kind::close_requested});
  if (close_listeners_ > 0) {
    // The page decides: it hears the request and closes or destroys the window itself.
    shell_.emit("tv://close-requested", nlohmann::ordered_json::object({{"label", label_}}));
    return true;
  }
  return false;
}

// Answers whether the page may be reloaded after its process ended, at most once in ten seconds so
// that a page that keeps crashing does not loop. After a reload at 0 s, a crash at 4 s is refused
// and one at 12 s allowed, because a refusal does not move the stored time.
bool GtkWindowImpl::on_web_process_ended() {
  // The listeners went away with the page. Left counted, they would make on_delete wait for an
  // answer that nobody can give.
  close_listeners_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (last_crash_reload_ && now - *last_crash_reload_ < std::chrono::seconds(10)) return false;
  last_crash_reload_ = now;
  return true;
}

void GtkWindowImpl::on_destroyed() {
  // The shell may drop its reference while it handles the event; this one keeps the object alive
  // until the last line. It relies on the object being owned by a shared_ptr, as create arranges.
  auto keep = shared_from_this();
  shell_.window_event(*this, WindowEvent{WindowEvent::Kind::destroyed});
  // Cleared only after the event, so its handlers still find the window set. From here on, posted
  // operations see null and do not touch the freed widget.
  window_ = nullptr;
  if (webview_) webview_->detach();
}

// Stores what the getters and the two toggles read; no event is sent to the shell.
void GtkWindowImpl::on_state(bool iconified, bool fullscreen, bool maximized) {
  iconified_ = iconified;
  fullscreen_ = fullscreen;
  maximized_ = maximized;
}

// The flag is updated before the event goes out, so a handler that asks for flags() already sees
// the new value.
void GtkWindowImpl::on_focus(bool focused) {
  focused_ = focused;
  WindowEvent event{focused ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused};
  event.focused = focused;
  shell_.window_event(*this, event);
}

}  // namespace tevra::shell
