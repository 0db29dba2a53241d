/*
 * Works on ids alone and touches no menu object. The slots are gathered from the snapshot first,
 * and their number then bounds how many names a plan may show; the plan says whether the submenu's
 * entries can be kept or must be rebuilt.
 */
#include "desktop/file_menu_recents.h"

#include <algorithm>

namespace tevra::desktop {

std::string recent_slot_id(std::size_t index) {
  return std::string(kRecentSlotPrefix) + std::to_string(index);
}

Result<std::vector<ItemHandle>> recent_slots(const MenuSnapshot& snapshot) {
  const auto count = static_cast<std::size_t>(
      std::count_if(snapshot.items.begin(), snapshot.items.end(),
                    [](const ItemHandle& item) { return item.id.starts_with(kRecentSlotPrefix); }));
  std::vector<ItemHandle> slots;
  slots.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const std::string id = recent_slot_id(n);
    // Lookup is by slot number, not by list order. Items numbered 0 and 2 give a count of 2, so
    // slot 1 is sought and its absence is the error.
    const auto found = std::find_if(snapshot.items.begin(), snapshot.items.end(),
                                    [&](const ItemHandle& item) { return item.id == id; });
    if (found == snapshot.items.end()) return err("Missing recent slot");
    slots.push_back(*found);
  }
  return slots;
}

Result<RecentSubmenuPlan> plan_recent_submenu(const std::vector<std::string>& entry_ids,
                                              std::size_t slot_count, std::size_t names,
                                              bool wanted_enabled) {
  if (names > slot_count) return err("Too many recent items");
  RecentSubmenuPlan plan;
  plan.count = names;
  plan.enabled = wanted_enabled && names > 0;
  // The entries already attached stay when they are exactly the first slots; anything else
  // (a stray entry, a wrong order, more entries than names) is rebuilt from slot 0.
  bool prefix = entry_ids.size() <= names;
  for (std::size_t j = 0; prefix && j < entry_ids.size(); ++j) {
    prefix = entry_ids[j] == recent_slot_id(j);
  }
  plan.remove_all = !prefix;
  // With three names, entries 0, 1 give append_from 2; entries 1, 0 clear the submenu and append
  // from 0.
  plan.append_from = prefix ? entry_ids.size() : 0;
  return plan;
}

}  // namespace tevra::desktop
