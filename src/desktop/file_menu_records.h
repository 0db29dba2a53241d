// The records that carry the File menu across the command interface: the options of an entry
// the page asks to create, the answer naming what was created, and the snapshot of the
// installed menu that a reloaded page reads to take the live menu over instead of building a
// second one. Each reads from a JSON object or an array in field order; duplicated members are
// refused by name, so read them from a payload parsed by util::parse_payload.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tevra::desktop {

// The options a plain menu item was created with.
struct ItemOptions {
  std::string text;
  bool enabled = false;
  std::optional<std::string> accelerator;  // none when absent or null

  bool operator==(const ItemOptions&) const = default;
};

// One menu object of the installed menu, by its resource id in the web view's table and the
// menu id its clicks report.
struct ItemHandle {
  std::uint32_t rid = 0;
  std::string id;
  std::string text;  // the current label, when the native side answers
  std::optional<ItemOptions> options;

  bool operator==(const ItemHandle&) const = default;
};

// What the native side keeps of the installed File menu.
struct MenuSnapshot {
  std::vector<ItemHandle> items;  // every plain item the page handles, recent slots among them
  ItemHandle recent;              // the "Open Recent" submenu
  std::uint64_t attached_recent_count = 0;

  bool operator==(const MenuSnapshot&) const = default;
};

enum class MenuEntryKind { menu_item, submenu, predefined };

// The argument of `file_menu_create`; which fields a kind reads is the command's business.
struct CreateOptions {
  MenuEntryKind kind = MenuEntryKind::menu_item;
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<std::string> accelerator;
  std::optional<std::string> item;   // the name of a predefined item
  std::vector<std::uint32_t> items;  // resource ids of a submenu's children

  bool operator==(const CreateOptions&) const = default;
};

// The answer of `file_menu_create`.
struct CreatedMenuEntry {
  std::uint32_t rid = 0;
  std::string id;
  MenuEntryKind kind = MenuEntryKind::menu_item;
};

// "MenuItem", "Submenu" or "Predefined".
std::string_view menu_entry_kind_name(MenuEntryKind kind);

Result<ItemOptions> read_item_options(const nlohmann::json& value);
Result<ItemHandle> read_item_handle(const nlohmann::json& value);
Result<MenuSnapshot> read_menu_snapshot(const nlohmann::json& value);
// A variant name as a string, or as an object whose single member names it and holds null.
Result<MenuEntryKind> read_menu_entry_kind(const nlohmann::json& value);
Result<CreateOptions> read_create_options(const nlohmann::json& value);

// Compact JSON, members in field order; a handle without options leaves the member out.
nlohmann::ordered_json to_json(const ItemOptions& options);
nlohmann::ordered_json to_json(const ItemHandle& handle);
nlohmann::ordered_json to_json(const MenuSnapshot& snapshot);
// [rid, id, kind name].
nlohmann::ordered_json to_json(const CreatedMenuEntry& entry);

}  // namespace tevra::desktop
