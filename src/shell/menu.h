// Native menus of a web view: whole menus (a window's menu bar), plain items, submenus and
// predefined items, kept in the web view's resource table under unsigned 32-bit resource ids
// for as long as the web view lives, page reloads included. The table and the objects'
// bookkeeping may be read from any thread under the table's lock; everything that touches a
// widget runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tevra::shell {

enum class MenuKind { menu, item, submenu, predefined };

// "Menu", "MenuItem", "Submenu", "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

// The shell's own items; each acts natively and reports no click.
enum class PredefinedItem {
  separator,
  close_window,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  maximize,
  fullscreen,
};

// A key and its modifiers, as GTK's accelerator machinery takes them.
struct Accelerator {
  unsigned key = 0;        // a GDK key value, lower case
  unsigned modifiers = 0;  // a GdkModifierType mask
};

// "CmdOrCtrl+Shift+S", "Ctrl+Tab", "CmdOrCtrl+=" ...: modifiers joined by "+" before one key.
// Cmd stands for Ctrl here, where menus take Ctrl-based shortcuts.
Result<Accelerator> parse_accelerator(std::string_view text);

// What the objects of one table do when they are chosen: a plain item reports its menu id;
// a predefined item asks for its native action on the window that shows it.
struct MenuActions {
  std::function<void(const std::string& id)> clicked;
  std::function<void(PredefinedItem item)> predefined;
};

class MenuContext;

class MenuObject : public std::enable_shared_from_this<MenuObject> {
 public:
  ~MenuObject();
  MenuObject(const MenuObject&) = delete;
  MenuObject& operator=(const MenuObject&) = delete;

  MenuKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  std::uint32_t rid() const { return rid_; }
  std::optional<PredefinedItem> predefined() const { return predefined_; }
  // The GTK widget: a GtkMenuBar for a whole menu, a GtkMenuItem (with its GtkMenu for a
  // submenu) or a separator otherwise. Main thread only.
  GtkWidget* widget() const { return widget_; }
  // The accelerator group every item of this table registers with; a window showing a menu of
  // the table activates it.
  GtkAccelGroup* accel_group() const;

  // Main thread only, like every widget operation below.
  Result<std::string> text() const;
  Status<> set_text(const std::string& text);
  Result<bool> is_enabled() const;
  Status<> set_enabled(bool enabled);

  // A whole menu's or a submenu's entries in order; other kinds have none.
  Result<std::vector<std::shared_ptr<MenuObject>>> entries() const;
  // Puts `child` at `position` (at most the entry count), taking it out of any menu that held
  // it. A whole menu takes only submenus; a submenu any item, submenu or predefined item.
  Status<> insert(const std::shared_ptr<MenuObject>& child, std::size_t position);
  Status<> append(const std::shared_ptr<MenuObject>& child);
  // Takes `child` out of this menu; answers whether it was there.
  Result<bool> remove(const std::shared_ptr<MenuObject>& child);

 private:
  friend class MenuResources;
  MenuObject(std::shared_ptr<MenuContext> context, MenuKind kind, std::string id);
  Status<> check_container() const;
  void detach_from_parent();

  std::shared_ptr<MenuContext> context_;
  MenuKind kind_;
  std::string id_;
  std::uint32_t rid_ = 0;
  std::optional<PredefinedItem> predefined_;
  GtkWidget* widget_ = nullptr;   // one reference of our own
  GtkWidget* submenu_ = nullptr;  // the GtkMenu of a submenu; owned by the item
  std::vector<std::shared_ptr<MenuObject>> children_;
  std::weak_ptr<MenuObject> parent_;
};

// The resource table of one web view. Its lock guards the table and the objects' entry
// lists; a caller takes it (lock()) for its whole call, and no method takes it itself.
class MenuResources {
 public:
  explicit MenuResources(MenuActions actions);
  ~MenuResources();

  [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // Creators (main thread); each registers the new object and answers it.
  Result<std::shared_ptr<MenuObject>> create_menu(const std::string& id);
  Result<std::shared_ptr<MenuObject>> create_item(const std::string& id, const std::string& text,
                                                  bool enabled,
                                                  const std::optional<std::string>& accelerator);
  // A submenu made but not yet registered, so that a failure to fill it leaves nothing.
  Result<std::shared_ptr<MenuObject>> make_submenu(const std::string& id, const std::string& text,
                                                   bool enabled);
  Result<std::shared_ptr<MenuObject>> create_predefined(
      PredefinedItem item, const std::optional<std::string>& text = std::nullopt);
  // Registers an object made by make_submenu.
  void add(const std::shared_ptr<MenuObject>& object);
  // The shell's default application menu: File, Edit, View, Window and Help with their
  // predefined items, every object registered.
  Result<std::shared_ptr<MenuObject>> create_default_menu();

  // The object under `rid` when it is one of `kinds`, else "The resource id N is invalid.".
  Result<std::shared_ptr<MenuObject>> find(std::uint32_t rid,
                                           std::initializer_list<MenuKind> kinds) const;
  // Every resource id, in the order they were issued.
  std::vector<std::uint32_t> rids() const;
  // Removes the object from the table and releases the table's hold on it; a widget still
  // shown in a menu stays there. Answers false for an unknown id.
  bool close(std::uint32_t rid);

  static std::string invalid_rid_text(std::uint32_t rid);

 private:
  std::uint32_t register_object(const std::shared_ptr<MenuObject>& object);

  std::mutex mutex_;
  std::shared_ptr<MenuContext> context_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<MenuObject>> objects_;
};

}  // namespace tevra::shell
