// The shell-free half of filling the "Open Recent" submenu: which snapshot items are the
// recent-file slots, and how the submenu's entries must change to show k names. Slot items are
// created once by the page and only relabelled and re-attached here, and entries already in
// their place are left alone, so an update costs no widget churn.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/file_menu_records.h"
#include "util/result.h"

namespace tevra::desktop {

// Every slot's menu id starts with this; slot n is the prefix followed by n in decimal.
inline constexpr std::string_view kRecentSlotPrefix = "tv-file-recent-";

std::string recent_slot_id(std::size_t index);

// The snapshot's slots in slot order: as many as its items whose id starts with the prefix,
// each the first item carrying that slot's exact id. A gap (or a slot listed twice, which
// leaves one missing) is "Missing recent slot".
Result<std::vector<ItemHandle>> recent_slots(const MenuSnapshot& snapshot);

// What to do to the submenu so that it holds slots 0 to k-1, in order.
struct RecentSubmenuPlan {
  bool remove_all = false;      // empty the submenu first, entry by entry
  std::size_t append_from = 0;  // then append slots append_from to k-1
  std::size_t count = 0;        // k: the first k slots are relabelled
  bool enabled = false;         // the submenu is usable only when it lists something
};

// `entry_ids`: the menu ids of the submenu's current entries; `slot_count`: the slots there
// are; `names`: how many names to show; `wanted_enabled`: the page's wish. More names than
// slots is "Too many recent items", before anything changes.
Result<RecentSubmenuPlan> plan_recent_submenu(const std::vector<std::string>& entry_ids,
                                              std::size_t slot_count, std::size_t names,
                                              bool wanted_enabled);

}  // namespace tevra::desktop
