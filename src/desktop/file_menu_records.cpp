/*
 * Converts menu records between JSON and structs. Each record reader opens the value with its
 * field names in order, reads the members one by one, asks the record to finish and fills its
 * struct after that, so the first failure returns and no half-filled struct gets out. Larger
 * readers call smaller ones: a snapshot reads handles, and a handle reads its options. The writers
 * use the same member names and nesting as the readers.
 */
#include "desktop/file_menu_records.h"

#include <array>

#include "util/json_read.h"

namespace tevra::desktop {

namespace jr = json_read;
using Json = nlohmann::json;

namespace {

// Serves both directions, name to kind and kind to name, so the two cannot drift apart.
constexpr std::array<std::pair<MenuEntryKind, std::string_view>, 3> kKindNames{{
    {MenuEntryKind::menu_item, "MenuItem"},
    {MenuEntryKind::submenu, "Submenu"},
    {MenuEntryKind::predefined, "Predefined"},
}};

Result<MenuEntryKind> kind_named(const std::string& name) {
  for (const auto& [kind, kind_name] : kKindNames) {
    if (name == kind_name) return kind;
  }
  // The names in this message are written out by hand and must follow the table when it gains a
  // row.
  return err("unknown variant `" + name + "`, expected one of `MenuItem`, `Submenu`, `Predefined`");
}

// A member whose type admits null. The object form may leave it out; the array form may not,
// since only members with a default may be missing at the end of an array.
template <class F>
auto nullable_member(const jr::Record& record, const Json& value, std::string_view name, F reader)
    -> decltype(jr::nullable(reader)(std::declval<const Json&>())) {
  using Read = decltype(jr::nullable(reader)(std::declval<const Json&>()));
  using T = typename Read::value_type;
  if (value.is_array()) return record.required(name, jr::nullable(reader));
  // T{} is an empty optional, so in an object an absent member and a null one read the same.
  return record.optional(name, jr::nullable(reader), T{});
}

}  // namespace

std::string_view menu_entry_kind_name(MenuEntryKind kind) {
  for (const auto& [known, name] : kKindNames) {
    if (known == kind) return name;
  }
  // Reached only by a value that is none of the table's kinds.
  return "MenuItem";
}

Result<ItemOptions> read_item_options(const Json& value) {
  TEVRA_TRY(record, jr::Record::open(value, "ItemOptions", {"text", "enabled", "accelerator"}));
  ItemOptions options;
  TEVRA_TRY(text, record.required("text", jr::string));
  TEVRA_TRY(enabled, record.required("enabled", jr::boolean));
  TEVRA_TRY(accelerator, nullable_member(record, value, "accelerator", jr::string));
  if (auto done = record.finish(); !done) return Err{std::move(done).error()};
  options.text = std::move(text);
  options.enabled = enabled;
  options.accelerator = std::move(accelerator);
  return options;
}

Result<ItemHandle> read_item_handle(const Json& value) {
  TEVRA_TRY(record, jr::Record::open(value, "ItemHandle", {"rid", "id", "text", "options"}));
  TEVRA_TRY(rid, record.required("rid", jr::u32));
  TEVRA_TRY(id, record.required("id", jr::string));
  // A null label is refused: only an absent one takes the default.
  TEVRA_TRY(text, record.optional("text", jr::string, std::string{}, false));
  // Null is allowed here, unlike for the label: absent and null both leave the handle without
  // options.
  TEVRA_TRY(options, record.optional("options", jr::nullable(read_item_options),
                                     std::optional<ItemOptions>{}));
  if (auto done = record.finish(); !done) return Err{std::move(done).error()};
  return ItemHandle{rid, std::move(id), std::move(text), std::move(options)};
}

Result<MenuSnapshot> read_menu_snapshot(const Json& value) {
  TEVRA_TRY(record,
            jr::Record::open(value, "MenuSnapshot", {"items", "recent", "attachedRecentCount"}));
  TEVRA_TRY(items, record.required(
                       "items", [](const Json& list) { return jr::list(list, read_item_handle); }));
  TEVRA_TRY(recent, record.required("recent", read_item_handle));
  // As with a handle's label, an absent count becomes 0 while null is an error.
  TEVRA_TRY(count, record.optional("attachedRecentCount", jr::u64, std::uint64_t{0}, false));
  if (auto done = record.finish(); !done) return Err{std::move(done).error()};
  return MenuSnapshot{std::move(items), std::move(recent), count};
}

Result<MenuEntryKind> read_menu_entry_kind(const Json& value) {
  if (value.is_string()) return kind_named(value.get<std::string>());
  if (!value.is_object()) return err(jr::invalid_type(value, "string or map"));
  // A duplicated key leaves its bookkeeping member behind, so it counts as a second key too.
  if (value.size() != 1) return err(jr::invalid_type(value, "map with a single key"));
  // The size check has refused an empty object, so there is a member to look at here.
  const auto member = value.begin();
  TEVRA_TRY(kind, kind_named(member.key()));
  // The name is judged before the value: an unknown name holding a number is reported as an
  // unknown variant, not as a wrong type.
  if (!member.value().is_null()) return err(jr::invalid_type(member.value(), "unit"));
  return kind;
}

Result<CreateOptions> read_create_options(const Json& value) {
  TEVRA_TRY(record,
            jr::Record::open(value, "CreateOptions",
                             {"kind", "id", "text", "enabled", "accelerator", "item", "items"}));
  CreateOptions options;
  TEVRA_TRY(kind, record.required("kind", read_menu_entry_kind));
  // In the array form these five must be present, null if unset, and just the children may be
  // missing at the end: a submenu without any of them is ["Submenu", null, null, null, null,
  // null].
  TEVRA_TRY(id, nullable_member(record, value, "id", jr::string));
  TEVRA_TRY(label, nullable_member(record, value, "text", jr::string));
  TEVRA_TRY(enabled, nullable_member(record, value, "enabled", jr::boolean));
  TEVRA_TRY(accelerator, nullable_member(record, value, "accelerator", jr::string));
  TEVRA_TRY(item, nullable_member(record, value, "item", jr::string));
  // Children may be left out, but a null list is a mistake of the caller, not "no children".
  TEVRA_TRY(items, record.optional(
                       "items", [](const Json& list) { return jr::list(list, jr::u32); },
                       std::vector<std::uint32_t>{}, false));
  if (auto done = record.finish(); !done) return Err{std::move(done).error()};
  options.kind = kind;
  options.id = std::move(id);
  options.text = std::move(label);
  options.enabled = enabled;
  options.accelerator = std::move(accelerator);
  options.item = std::move(item);
  options.items = std::move(items);
  return options;
}

nlohmann::ordered_json to_json(const ItemOptions& options) {
  nlohmann::ordered_json out;
  out["text"] = options.text;
  out["enabled"] = options.enabled;
  // No accelerator is written as null rather than left out, so this member is there in either
  // case.
  out["accelerator"] = options.accelerator ? nlohmann::ordered_json(*options.accelerator) : nullptr;
  return out;
}

nlohmann::ordered_json to_json(const ItemHandle& handle) {
  nlohmann::ordered_json out;
  out["rid"] = handle.rid;
  out["id"] = handle.id;
  out["text"] = handle.text;
  if (handle.options) out["options"] = to_json(*handle.options);
  return out;
}

nlohmann::ordered_json to_json(const MenuSnapshot& snapshot) {
  // Starts as an array because a default JSON value is null: a snapshot without items must give
  // [], which the reader takes as a list.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const ItemHandle& item : snapshot.items) items.push_back(to_json(item));
  nlohmann::ordered_json out;
  out["items"] = std::move(items);
  out["recent"] = to_json(snapshot.recent);
  out["attachedRecentCount"] = snapshot.attached_recent_count;
  return out;
}

nlohmann::ordered_json to_json(const CreatedMenuEntry& entry) {
  return nlohmann::ordered_json::array({entry.rid, entry.id, menu_entry_kind_name(entry.kind)});
}

}  // namespace tevra::desktop
