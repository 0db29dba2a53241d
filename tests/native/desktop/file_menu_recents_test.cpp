// Which snapshot items are the recent slots, and how the "Open Recent" submenu changes.
#include "desktop/file_menu_recents.h"

#include <gtest/gtest.h>

namespace tevra::desktop {
namespace {

// Numbers the rids from 1 in list order, so a slot's rid in a result tells where it stood in
// `ids`. The submenu's own handle takes the next free rid and goes into `recent`, outside the
// items that are searched for slots.
MenuSnapshot snapshot_with(const std::vector<std::string>& ids) {
  MenuSnapshot snapshot;
  std::uint32_t rid = 1;
  for (const std::string& id : ids) snapshot.items.push_back(ItemHandle{rid++, id, "", {}});
  snapshot.recent = ItemHandle{rid, "tv-file-recent", "", {}};
  return snapshot;
}

TEST(RecentSlots, TakesTheSlotsInOrderWhereverTheyStand) {
  auto slots = recent_slots(snapshot_with(
      {"tv-file-new", "tv-file-recent-1", "tv-file-open", "tv-file-recent-0", "tv-file-recent-2"}));
  ASSERT_TRUE(slots) << slots.error();
  ASSERT_EQ(slots->size(), 3u);
  // The rids show the sorting: slot 0 stood fourth in the list, slot 1 second and slot 2 fifth, so
  // the answer reads 4, 2, 5. Items that are not slots, such as "tv-file-open", are left out.
  EXPECT_EQ((*slots)[0].rid, 4u);
  EXPECT_EQ((*slots)[1].rid, 2u);
  EXPECT_EQ((*slots)[2].rid, 5u);

  // A snapshot without a single slot is valid and gives an empty list; an error is kept for
  // numbering that does not run 0, 1, 2 without a break.
  auto none = recent_slots(snapshot_with({"tv-file-new"}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RecentSlots, RefusesAGapOrASlotListedTwice) {
  // Two entries for slot 0 fail with the same text as a gap, because there are two slots but no
  // slot 1.
  for (const auto& ids : std::vector<std::vector<std::string>>{
           {"tv-file-recent-0", "tv-file-recent-2"},
           {"tv-file-recent-0", "tv-file-recent-0"},
           {"tv-file-recent-00"},  // no leading zeros: this is not slot 0
       }) {
    auto slots = recent_slots(snapshot_with(ids));
    ASSERT_FALSE(slots) << ids.front();
    EXPECT_EQ(slots.error(), "Missing recent slot");
  }
}

TEST(RecentSubmenuPlan, KeepsAttachedSlotsAndRebuildsOtherwise) {
  const std::vector<std::string> three{"tv-file-recent-0", "tv-file-recent-1", "tv-file-recent-2"};
  const std::vector<std::string> five{"tv-file-recent-0", "tv-file-recent-1", "tv-file-recent-2",
                                      "tv-file-recent-3", "tv-file-recent-4"};
  // `expected` lists remove_all, append_from, count and enabled in that order. With three slots
  // attached and five names, {false, 3, 5, true} keeps slots 0 to 2, appends 3 and 4, and ends
  // with five.
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::size_t names;
    bool wanted_enabled;
    RecentSubmenuPlan expected;
  };
  const Case cases[] = {
      {"first fill", {}, 3, true, {false, 0, 3, true}},
      {"3 then 5 appends slots 3 and 4", three, 5, true, {false, 3, 5, true}},
      {"5 then 3 rebuilds", five, 3, true, {true, 0, 3, true}},
      {"same names keep everything", three, 3, true, {false, 3, 3, true}},
      {"a stray first entry rebuilds", {"tv-file-new"}, 2, true, {true, 0, 2, true}},
      {"out of order rebuilds",
       {"tv-file-recent-1", "tv-file-recent-0"},
       2,
       true,
       {true, 0, 2, true}},
      {"empty list disables whatever the wish", three, 0, true, {true, 0, 0, false}},
      {"the page may disable a full submenu", three, 3, false, {false, 3, 3, false}},
  };
  for (const Case& c : cases) {
    // The 10 is how many slots exist. It exceeds every `names` in the table, so no row here runs
    // into the limit.
    auto plan = plan_recent_submenu(c.entries, 10, c.names, c.wanted_enabled);
    ASSERT_TRUE(plan) << c.what << ": " << plan.error();
    EXPECT_EQ(plan->remove_all, c.expected.remove_all) << c.what;
    EXPECT_EQ(plan->append_from, c.expected.append_from) << c.what;
    EXPECT_EQ(plan->count, c.expected.count) << c.what;
    EXPECT_EQ(plan->enabled, c.expected.enabled) << c.what;
  }

  // Eleven names against ten slots are refused outright rather than cut to ten.
  auto too_many = plan_recent_submenu(three, 10, 11, true);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "Too many recent items");
}

}  // namespace
}  // namespace tevra::desktop
