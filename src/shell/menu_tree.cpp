/*
 * Walks the widgets of a GTK menu and writes what they show as JSON, descending into submenus by
 * recursion. Labels, sensitivity and accelerators are read from the widgets at the moment of the
 * call. The activation count is the exception: `count_menu_choice` stores it on the item, and the
 * walk reads it back.
 */
#include "shell/menu_tree.h"

#include <gtk/gtk.h>

namespace tevra::shell {
namespace {

constexpr const char* kChosenKey = "tv-menu-chosen";

// An item never counted has no data under the key; GLib then returns null, which reads as 0.
unsigned chosen_count(GtkWidget* item) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kChosenKey));
}

gboolean same_closure(GtkAccelKey*, GClosure* closure, gpointer wanted) {
  return closure == static_cast<GClosure*>(wanted) ? TRUE : FALSE;
}

// The accelerator an item shows: the one its label reads from the item's accel closures.
nlohmann::json accelerator_of(GtkWidget* item) {
  GList* closures = gtk_widget_list_accel_closures(item);
  nlohmann::json text = nullptr;
  for (GList* at = closures; at && text.is_null(); at = at->next) {
    auto* closure = static_cast<GClosure*>(at->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    if (!group) continue;
    const GtkAccelKey* key = gtk_accel_group_find(group, same_closure, closure);
    // Passes over accelerators not flagged visible, which work without being displayed.
    if (!key || key->accel_key == 0 || (key->accel_flags & GTK_ACCEL_VISIBLE) == 0) continue;
    gchar* label = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
    // The JSON value copies the label, so it can be freed right after.
    text = label ? label : "";
    g_free(label);
  }
  g_list_free(closures);
  return text;
}

}  // namespace

void count_menu_choice(GtkWidget* item) {
  // The number itself is stored in the pointer, so nothing is allocated or needs freeing.
  g_object_set_data(G_OBJECT(item), kChosenKey, GUINT_TO_POINTER(chosen_count(item) + 1));
}

nlohmann::json describe_menu_shell(GtkWidget* menu_shell) {
  nlohmann::json entries = nlohmann::json::array();
  if (!menu_shell || !GTK_IS_CONTAINER(menu_shell)) return entries;
  GtkWidget* selected = GTK_IS_MENU_SHELL(menu_shell)
                            ? gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu_shell))
                            : nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_shell));
  for (GList* at = children; at; at = at->next) {
    GtkWidget* child = GTK_WIDGET(at->data);
    // Hidden items are left out, so an index in the result can differ from the child's position in
    // the container.
    if (!GTK_IS_MENU_ITEM(child) || !gtk_widget_get_visible(child)) continue;
    nlohmann::json entry = nlohmann::json::object();
    // A separator is also a GtkMenuItem and passes the check above, so it is handled before labels
    // are read.
    if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
      entry["separator"] = true;
      entries.push_back(std::move(entry));
      continue;
    }
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
    entry["label"] = label ? label : "";
    entry["enabled"] = gtk_widget_get_sensitive(child) != FALSE;
    entry["accelerator"] = accelerator_of(child);
    if (child == selected) entry["selected"] = true;
    if (const unsigned chosen = chosen_count(child); chosen > 0) entry["chosen"] = chosen;
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) {
      entry["open"] = gtk_widget_get_mapped(submenu) != FALSE;
      // Closed submenus are described too; "open" tells them apart.
      entry["items"] = describe_menu_shell(submenu);
    }
    entries.push_back(std::move(entry));
  }
  // Frees only the list; the container still owns the children.
  g_list_free(children);
  return entries;
}

}  // namespace tevra::shell
