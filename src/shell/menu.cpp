/*
 * Builds menu bars, submenus and items as GTK widgets and keeps them in a table under numeric
 * resource ids. Each object wraps one widget and holds its entries by shared pointer, with a weak
 * link back to its parent, so the object tree and the GTK tree have to change together; insert and
 * detach_from_parent do that. The table and a parent's entry list hold objects independently, so
 * an object can leave one and live on in the other. A click or accelerator raises the widget's
 * "activate" signal, whose handler reaches the table's actions through the shared context.
 */
#include "shell/menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "shell/menu_tree.h"

namespace tevra::shell {

// What the objects of one table share: their actions and the accelerator group.
class MenuContext {
 public:
  explicit MenuContext(MenuActions actions) : actions_(std::move(actions)) {}
  ~MenuContext() {
    if (group_) g_object_unref(group_);
  }
  // The destructor gives up one reference to the group, so a copied context would release it
  // twice.
  MenuContext(const MenuContext&) = delete;
  MenuContext& operator=(const MenuContext&) = delete;

  // The group is made on first use and then stays the same one, so accelerators added earlier and
  // later all land in it.
  GtkAccelGroup* group() {
    if (!group_) group_ = gtk_accel_group_new();
    return group_;
  }
  const MenuActions& actions() const { return actions_; }

 private:
  MenuActions actions_;
  GtkAccelGroup* group_ = nullptr;
};

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char holds for bytes above 0x7f;
  // hence the detour through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Expects a name already in lower case. Function keys are computed instead of listed: "f5" gives n
// = 5 and so GDK_KEY_F1 + 4.
std::optional<unsigned> named_key(const std::string& name) {
  static const std::map<std::string, unsigned> keys = {
      {"tab", GDK_KEY_Tab},
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"space", GDK_KEY_space},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},
      {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},
      {"arrowleft", GDK_KEY_Left},
      {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},
      {"equal", GDK_KEY_equal},
  };
  if (const auto it = keys.find(name); it != keys.end()) return it->second;
  // At most two digits get through, so std::stoi can neither throw nor overflow. "f0" and "f25"
  // pass this test but fail the range check below and count as unknown.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return static_cast<unsigned>(GDK_KEY_F1 + n - 1);
  }
  return std::nullopt;
}

const char* predefined_label(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::separator:
      return "";
    case PredefinedItem::close_window:
      return "Close Window";
    case PredefinedItem::quit:
      return "Quit";
    case PredefinedItem::undo:
      return "Undo";
    case PredefinedItem::redo:
      return "Redo";
    case PredefinedItem::cut:
      return "Cut";
    case PredefinedItem::copy:
      return "Copy";
    case PredefinedItem::paste:
      return "Paste";
    case PredefinedItem::select_all:
      return "Select All";
    case PredefinedItem::minimize:
      return "Minimize";
    case PredefinedItem::maximize:
      return "Maximize";
    case PredefinedItem::fullscreen:
      return "Full Screen";
  }
  return "";
}

// The data of an item's "activate" handler; freed with the handler.
struct Activation {
  // Weak, so that a widget GTK still holds does not keep the context alive; once the context is
  // gone, activating the item runs no action.
  std::weak_ptr<MenuContext> context;
  std::string id;
  std::optional<PredefinedItem> predefined;
};

// The count comes before the context check, so it also runs for an item whose context is gone. The
// locked pointer keeps the actions alive for the whole call, even if the action drops the last
// other owner of the context.
void on_activate(GtkMenuItem* item, gpointer data) {
  count_menu_choice(GTK_WIDGET(item));
  const auto* activation = static_cast<const Activation*>(data);
  const auto context = activation->context.lock();
  if (!context) return;
  const MenuActions& actions = context->actions();
  if (activation->predefined) {
    if (actions.predefined) actions.predefined(*activation->predefined);
  } else if (actions.clicked) {
    actions.clicked(activation->id);
  }
}

void connect_activate(GtkWidget* item, Activation activation) {
  // The signal connection takes over the allocated Activation, and GLib calls the lambda to delete
  // it when the handler is disconnected, at the latest when the item is finalized.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), new Activation(std::move(activation)),
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
}

// A new widget carries only a floating reference, which the first container would take. Sinking it
// here gives the menu object a reference of its own, so the widget survives being removed from a
// container; ~MenuObject releases it.
GtkWidget* own(GtkWidget* widget) {
  g_object_ref_sink(widget);
  gtk_widget_show(widget);
  return widget;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::menu:
      return "Menu";
    case MenuKind::item:
      return "MenuItem";
    case MenuKind::submenu:
      return "Submenu";
    case MenuKind::predefined:
      return "Predefined";
  }
  return "";
}

// Compares against menu_kind_name, so the two directions cannot drift apart. The match is exact,
// including case.
std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const MenuKind kind :
       {MenuKind::menu, MenuKind::item, MenuKind::submenu, MenuKind::predefined}) {
    if (menu_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// Splits at "+"; the last part is the key and the ones before it are modifiers. "Ctrl+Shift+S"
// gives the control and shift masks with the key "s".
Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto invalid = [&] { return err("invalid accelerator `" + std::string(text) + "`"); };
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing separator yields an empty last part: "Ctrl+"
  // splits into "Ctrl" and "", and is refused below for having no key. Empty text ends the same
  // way.
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    // "Ctrl++" names the plus key: a "+" right after a separator is the key itself.
    if (plus == start && start < text.size() && start + 1 == text.size()) plus = std::string::npos;
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return invalid();
  Accelerator out;
  // Modifiers may come in any order and repeat, since the masks are combined with OR. An empty
  // part, as in "Ctrl++A", matches no name and makes the whole text invalid.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = lower(parts[i]);
    // The command key names mean Control here, so "Cmd+S" and "Ctrl+S" parse to the same
    // accelerator.
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
        modifier == "control" || modifier == "cmd" || modifier == "command") {
      out.modifiers |= GDK_CONTROL_MASK;
    } else if (modifier == "shift") {
      out.modifiers |= GDK_SHIFT_MASK;
    } else if (modifier == "alt" || modifier == "option") {
      out.modifiers |= GDK_MOD1_MASK;
    } else if (modifier == "super" || modifier == "meta") {
      out.modifiers |= GDK_SUPER_MASK;
    } else {
      return invalid();
    }
  }
  const std::string_view key = parts.back();
  if (key.empty()) return invalid();
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    // Accepts printable ASCII without the space, which has to be written "Space". The key is
    // lowered, so "Ctrl+S" equals "Ctrl+s"; a capital letter does not imply Shift.
    if (c < 0x21 || c > 0x7e) return invalid();
    out.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(c));
  } else if (const auto named = named_key(lower(key))) {
    out.key = *named;
  } else {
    return invalid();
  }
  return out;
}

MenuObject::MenuObject(std::shared_ptr<MenuContext> context, MenuKind kind, std::string id)
    : context_(std::move(context)), kind_(kind), id_(std::move(id)) {}

MenuObject::~MenuObject() {
  // A container that goes destroys the widgets it holds; entries that live on elsewhere (in
  // the table) are taken out first so they stay usable.
  GtkWidget* shell = kind_ == MenuKind::menu ? widget_ : submenu_;
  for (const auto& child : children_) {
    // gtk_container_remove needs a widget that really sits in this container, hence the parent
    // test.
    if (shell && gtk_widget_get_parent(child->widget_) == shell) {
      gtk_container_remove(GTK_CONTAINER(shell), child->widget_);
    }
  }
  // Releases the reference taken by own(). The submenu needs no release here, because it is
  // attached to the item and goes with it.
  if (widget_) g_object_unref(widget_);
}

GtkAccelGroup* MenuObject::accel_group() const {
  return context_->group();
}

// A whole menu and a separator answer an empty string, while set_text refuses both with an error.
// GTK's separator is itself a kind of menu item, so it needs its own test.
Result<std::string> MenuObject::text() const {
  if (kind_ == MenuKind::menu || !GTK_IS_MENU_ITEM(widget_) ||
      GTK_IS_SEPARATOR_MENU_ITEM(widget_)) {
    return std::string();
  }
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget_));
  return std::string(label ? label : "");
}

Status<> MenuObject::set_text(const std::string& text) {
  if (kind_ == MenuKind::menu || GTK_IS_SEPARATOR_MENU_ITEM(widget_)) {
    return err("a " + std::string(menu_kind_name(kind_)) + " has no text");
  }
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
  return ok_status();
}

// Reports the widget's own flag: an enabled item inside a disabled submenu still answers true.
Result<bool> MenuObject::is_enabled() const {
  return static_cast<bool>(gtk_widget_get_sensitive(widget_));
}

Status<> MenuObject::set_enabled(bool enabled) {
  gtk_widget_set_sensitive(widget_, enabled);
  return ok_status();
}

Status<> MenuObject::check_container() const {
  if (kind_ != MenuKind::menu && kind_ != MenuKind::submenu) {
    return err("a " + std::string(menu_kind_name(kind_)) + " holds no entries");
  }
  return ok_status();
}

Result<std::vector<std::shared_ptr<MenuObject>>> MenuObject::entries() const {
  if (auto container = check_container(); !container) return Err{container.error()};
  // The caller gets a copy of the list, so it may insert or remove entries while walking it.
  return children_;
}

// Takes the object out of both its parent's list and the GTK container; without a living parent it
// only clears the link. The caller must hold its own shared pointer, because the erase may drop
// the last other one and widget_ is used afterwards.
void MenuObject::detach_from_parent() {
  const auto parent = parent_.lock();
  parent_.reset();
  if (!parent) return;
  auto& siblings = parent->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()), siblings.end());
  if (GtkWidget* holder = gtk_widget_get_parent(widget_)) {
    gtk_container_remove(GTK_CONTAINER(holder), widget_);
  }
}

// Every check comes before the child is detached, so a refused insert leaves it where it was. A
// child that already has a parent is moved, not duplicated.
Status<> MenuObject::insert(const std::shared_ptr<MenuObject>& child, std::size_t position) {
  if (auto container = check_container(); !container) return container;
  if (!child || child->kind_ == MenuKind::menu) {
    return err("a whole menu cannot be an entry of another menu");
  }
  // The walk starts at this object and goes up, so a submenu is refused both in itself and in
  // anything nested below it; a cycle of shared pointers would never be freed.
  for (auto ancestor = shared_from_this(); ancestor; ancestor = ancestor->parent_.lock()) {
    if (ancestor == child) return err("a submenu cannot hold itself");
  }
  const bool already_here = child->parent_.lock().get() == this;
  // A child already in this list is taken out before it goes back in, so positions count the
  // remaining entries. With three entries, moving the first to position 2 puts it last, and
  // position 3 is out of range.
  const std::size_t limit = children_.size() - (already_here ? 1 : 0);
  if (position > limit) {
    return err("position " + std::to_string(position) + " is out of range");
  }
  child->detach_from_parent();
  GtkWidget* shell = kind_ == MenuKind::menu ? widget_ : submenu_;
  // GTK accepts only a widget without a parent, so the detach above has to come first. The same
  // position is used for the widget and for children_, which keeps both orders equal.
  gtk_menu_shell_insert(GTK_MENU_SHELL(shell), child->widget_, static_cast<gint>(position));
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), child);
  child->parent_ = weak_from_this();
  return ok_status();
}

Status<> MenuObject::append(const std::shared_ptr<MenuObject>& child) {
  // Appending an entry that is already here moves it to the end. A null child is passed on, and
  // insert reports it.
  const bool already_here = child && child->parent_.lock().get() == this;
  return insert(child, children_.size() - (already_here ? 1 : 0));
}

// Answers false for a null child or one that is not a direct entry. The table is untouched, so a
// registered child can still be found by its id and inserted again.
Result<bool> MenuObject::remove(const std::shared_ptr<MenuObject>& child) {
  if (auto container = check_container(); !container) return Err{container.error()};
  if (!child || child->parent_.lock().get() != this) return false;
  child->detach_from_parent();
  return true;
}

MenuResources::MenuResources(MenuActions actions)
    : context_(std::make_shared<MenuContext>(std::move(actions))) {}

MenuResources::~MenuResources() = default;

std::string MenuResources::invalid_rid_text(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// Ids count upward, so closing an object does not free its number for the next one. The table's
// shared pointer keeps the object alive until close().
std::uint32_t MenuResources::register_object(const std::shared_ptr<MenuObject>& object) {
  object->rid_ = next_rid_++;
  objects_.emplace(object->rid_, object);
  return object->rid_;
}

void MenuResources::add(const std::shared_ptr<MenuObject>& object) {
  register_object(object);
}

Result<std::shared_ptr<MenuObject>> MenuResources::create_menu(const std::string& id) {
  auto menu = std::shared_ptr<MenuObject>(new MenuObject(context_, MenuKind::menu, id));
  menu->widget_ = own(gtk_menu_bar_new());
  register_object(menu);
  return menu;
}

Result<std::shared_ptr<MenuObject>> MenuResources::create_item(
    const std::string& id, const std::string& text, bool enabled,
    const std::optional<std::string>& accelerator) {
  std::optional<Accelerator> keys;
  // Parsed before anything is built, so a bad accelerator leaves no widget behind and uses up no
  // resource id.
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return Err{parsed.error()};
    keys = *parsed;
  }
  auto item = std::shared_ptr<MenuObject>(new MenuObject(context_, MenuKind::item, id));
  item->widget_ = own(gtk_menu_item_new_with_label(text.c_str()));
  gtk_widget_set_sensitive(item->widget_, enabled);
  connect_activate(item->widget_, Activation{context_, id, std::nullopt});
  if (keys) {
    // The key combination raises the same "activate" signal as a click, so both end in
    // on_activate. It works only in windows that have this group attached.
    gtk_widget_add_accelerator(item->widget_, "activate", context_->group(), keys->key,
                               static_cast<GdkModifierType>(keys->modifiers), GTK_ACCEL_VISIBLE);
  }
  register_object(item);
  return item;
}

// Unlike the other creators, this one does not register its result; the caller has to pass it to
// add() before it has a resource id.
Result<std::shared_ptr<MenuObject>> MenuResources::make_submenu(const std::string& id,
                                                                const std::string& text,
                                                                bool enabled) {
  auto submenu = std::shared_ptr<MenuObject>(new MenuObject(context_, MenuKind::submenu, id));
  submenu->widget_ = own(gtk_menu_item_new_with_label(text.c_str()));
  submenu->submenu_ = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(submenu->submenu_), context_->group());
  // Attaching hands the menu's floating reference to the item, which is why submenu_ does not go
  // through own().
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(submenu->widget_), submenu->submenu_);
  gtk_widget_set_sensitive(submenu->widget_, enabled);
  return submenu;
}

Result<std::shared_ptr<MenuObject>> MenuResources::create_predefined(
    PredefinedItem which, const std::optional<std::string>& text) {
  auto item = std::shared_ptr<MenuObject>(new MenuObject(context_, MenuKind::predefined, ""));
  item->predefined_ = which;
  if (which == PredefinedItem::separator) {
    item->widget_ = own(gtk_separator_menu_item_new());
  } else {
    item->widget_ =
        own(gtk_menu_item_new_with_label(text ? text->c_str() : predefined_label(which)));
    // The handler carries the predefined kind and an empty id, so on_activate takes the predefined
    // branch and never calls clicked.
    connect_activate(item->widget_, Activation{context_, {}, which});
  }
  // Registration has to come first, since the id is built from the resource id: number 7 becomes
  // "predefined-7".
  register_object(item);
  // The shell names its own items; their clicks are never reported.
  item->id_ = "predefined-" + std::to_string(item->rid_);
  return item;
}

Result<std::shared_ptr<MenuObject>> MenuResources::create_default_menu() {
  TEVRA_TRY(menu, create_menu("default-menu"));
  // Builds one top-level submenu with its entries and appends it to the bar; "File" gets the id
  // "default-file".
  const auto submenu_of = [&](const std::string& label,
                              std::initializer_list<PredefinedItem> items) -> Status<> {
    TEVRA_TRY(submenu, make_submenu("default-" + lower(label), label, true));
    add(submenu);
    for (const PredefinedItem which : items) {
      TEVRA_TRY(item, create_predefined(which));
      if (auto appended = submenu->append(item); !appended) return appended;
    }
    return menu->append(submenu);
  };
  using P = PredefinedItem;
  // The list is built in full, left to right, before the loop looks at a status. A failure
  // therefore does not stop the later submenus, the first one is reported, and what was registered
  // by then stays in the table.
  for (auto status : {
           submenu_of("File", {P::close_window, P::quit}),
           submenu_of("Edit",
                      {P::undo, P::redo, P::separator, P::cut, P::copy, P::paste, P::select_all}),
           submenu_of("View", {P::fullscreen}),
           submenu_of("Window", {P::minimize, P::maximize, P::separator, P::close_window}),
           submenu_of("Help", {}),
       }) {
    if (!status) return Err{status.error()};
  }
  return menu;
}

// An object of the wrong kind gets the same error as an unknown id, so callers can rely on the
// kind of what they receive.
Result<std::shared_ptr<MenuObject>> MenuResources::find(
    std::uint32_t rid, std::initializer_list<MenuKind> kinds) const {
  const auto it = objects_.find(rid);
  if (it == objects_.end() ||
      std::find(kinds.begin(), kinds.end(), it->second->kind()) == kinds.end()) {
    return err(invalid_rid_text(rid));
  }
  return it->second;
}

std::vector<std::uint32_t> MenuResources::rids() const {
  std::vector<std::uint32_t> out;
  out.reserve(objects_.size());
  for (const auto& [rid, object] : objects_) out.push_back(rid);
  return out;
}

// Drops only the table's reference: an entry still held by a parent menu stays visible and usable,
// but can no longer be found by id. Closing the same id again answers false.
bool MenuResources::close(std::uint32_t rid) {
  return objects_.erase(rid) > 0;
}

}  // namespace tevra::shell
