// What a menu bar shows, read back from its widgets: every entry's label, whether it can be
// chosen, the accelerator it displays and its submenu. For automated tests, which must check
// the menus a user sees without reading pixels.
#pragma once

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;

namespace tevra::shell {

// [{"label", "enabled", "accelerator" (null or GTK's text, "Shift+Ctrl+S"), "selected" (only
// when highlighted), "chosen" (how often it was activated, only when it was), "separator" (only
// when true), "open" and "items" (only for a submenu)}...], in display order. Main thread only.
nlohmann::json describe_menu_shell(GtkWidget* menu_shell);

// Counts one activation of a menu item, by a click, the keyboard or an accelerator alike, so
// that a test can tell a shortcut that chose an item once from one that chose it twice.
void count_menu_choice(GtkWidget* item);

}  // namespace tevra::shell
