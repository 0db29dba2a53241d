// The File menu's records read from both JSON forms, with the reader's reasons, and written
// back compactly.
#include "desktop/file_menu_records.h"

#include <gtest/gtest.h>

#include "util/json_payload.h"

namespace tevra::desktop {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// Text that does not parse is reported here and then goes on as JSON null.
nlohmann::json parse(std::string_view text) {
  auto parsed = util::parse_payload(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : nlohmann::json{};
}

// Why `Reader` refuses `text` (empty, and a failure, when it does not).
template <auto Reader>
std::string reason(std::string_view text) {
  // `Reader` is a template argument rather than a parameter, so each instantiation is a plain
  // function of one signature whatever record its reader returns. The refusal table depends on
  // that to hold them all in one pointer type.
  auto read = Reader(parse(text));
  EXPECT_FALSE(read) << text;
  return read ? std::string{} : read.error();
}

TEST(FileMenuRecords, ItemHandleReadsBothFormsAndWritesWithoutAbsentOptions) {
  // An empty text and absent options are the defaults, so all four spellings below must read to
  // exactly this value.
  const ItemHandle plain{5, "tv-file-save", "", std::nullopt};
  // Object keys may come in any order, and unknown ones such as "action" are ignored. The array
  // form may stop after the id, and a null in the options place means the same as leaving it out.
  for (const char* text : {R"({"rid": 5, "id": "tv-file-save"})", R"([5, "tv-file-save"])",
                           R"({"id": "tv-file-save", "rid": 5, "action": "save", "handler": 1})",
                           R"([5, "tv-file-save", "", null])"}) {
    auto read = read_item_handle(parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, plain) << text;
  }
  // The empty text is still written, while absent options leave no key at all instead of a null.
  // Comparing the dumped string also pins the key order.
  EXPECT_EQ(to_json(plain).dump(), R"({"rid":5,"id":"tv-file-save","text":""})");

  const ItemHandle full{7, "tv-file-new", "New File", ItemOptions{"New File", true, "Ctrl+N"}};
  const std::string written = to_json(full).dump();
  EXPECT_EQ(written, R"({"rid":7,"id":"tv-file-new","text":"New File",)"
                     R"("options":{"text":"New File","enabled":true,"accelerator":"Ctrl+N"}})");
  // What the writer produces must be accepted by the reader and give an equal record, with the
  // nested options included.
  auto again = read_item_handle(parse(written));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, full);
  // The forms nest: a handle given as an array may carry its options as an array too.
  auto array =
      read_item_handle(parse(R"([7, "tv-file-new", "New File", ["New File", true, "Ctrl+N"]])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, full);
}

TEST(FileMenuRecords, ItemOptionsNeedsAllThreeElementsInArrayForm) {
  // Here the array form has no optional tail: the accelerator's null has to be written out, while
  // the object form may drop the key. The two-element array is among the refusals tested below.
  for (const char* text : {R"(["Save", false, null])", R"({"text": "Save", "enabled": false})",
                           R"({"text": "Save", "enabled": false, "accelerator": null})"}) {
    auto read = read_item_options(parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, (ItemOptions{"Save", false, std::nullopt})) << text;
  }
  // An absent accelerator is written as null, unlike a handle's absent options, whose key
  // disappears.
  EXPECT_EQ(to_json(ItemOptions{"Save", false, std::nullopt}).dump(),
            R"({"text":"Save","enabled":false,"accelerator":null})");
}

TEST(FileMenuRecords, SnapshotDefaultsTheRecentCountAndRoundTrips) {
  // One items list may mix both forms, as the object and the array here show. The missing
  // attachedRecentCount reads as 0.
  auto read = read_menu_snapshot(
      parse(R"({"items": [{"rid": 3, "id": "tv-file-open"}, [4, "tv-recent-0", "a.md"]],
                "recent": [9, "tv-file-recent"]})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->attached_recent_count, 0u);
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_EQ(read->items[1].text, "a.md");
  EXPECT_EQ(read->recent.rid, 9u);

  // A count other than the default is set first, so the round trip would fail if the writer or the
  // reader dropped it.
  read->attached_recent_count = 1;
  const std::string written = to_json(*read).dump();
  EXPECT_EQ(written,
            R"({"items":[{"rid":3,"id":"tv-file-open","text":""},)"
            R"({"rid":4,"id":"tv-recent-0","text":"a.md"}],)"
            R"("recent":{"rid":9,"id":"tv-file-recent","text":""},"attachedRecentCount":1})");
  auto again = read_menu_snapshot(parse(written));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *read);
  // In array form the count is the third element. An empty items list is accepted.
  auto array = read_menu_snapshot(parse(R"([[], [9, "tv-file-recent"], 2])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->attached_recent_count, 2u);
}

TEST(FileMenuRecords, CreateOptionsReadsKindsAndDefaults) {
  struct Case {
    const char* text;
    CreateOptions expected;
  };
  // The kind may be a plain string or a map with one key whose value is null. The array order is
  // kind, id, text, enabled, accelerator, item, items, with null for an absent value. The trailing
  // items may be left out, so six elements are enough, but the refusals below show that five are
  // not.
  const Case cases[] = {
      {R"({"kind": {"Submenu": null}, "id": "tv-file-menu"})",
       {MenuEntryKind::submenu, "tv-file-menu", {}, {}, {}, {}, {}}},
      {R"({"kind": "Submenu"})", {MenuEntryKind::submenu, {}, {}, {}, {}, {}, {}}},
      {R"({"kind": "MenuItem", "id": "tv-file-save-as", "text": "Save As…", "enabled": true,
           "accelerator": "CmdOrCtrl+Shift+S", "handler": "x"})",
       {MenuEntryKind::menu_item,
        "tv-file-save-as",
        "Save As…",
        true,
        "CmdOrCtrl+Shift+S",
        {},
        {}}},
      {R"(["Predefined", null, null, null, null, "close_window"])",
       {MenuEntryKind::predefined, {}, {}, {}, {}, "close_window", {}}},
      {R"(["Submenu", "tv-file-recent", "Open Recent", false, null, null, [4, 5]])",
       {MenuEntryKind::submenu, "tv-file-recent", "Open Recent", false, {}, {}, {4, 5}}},
  };
  for (const Case& c : cases) {
    auto read = read_create_options(parse(c.text));
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // The answer for a created entry is a bare array of rid, id and kind without key names, so
  // whoever reads it depends on the positions.
  EXPECT_EQ(to_json(CreatedMenuEntry{7, "tv-file-new", MenuEntryKind::menu_item}).dump(),
            R"([7,"tv-file-new","MenuItem"])");
  EXPECT_EQ(to_json(CreatedMenuEntry{8, "tv-file-recent", MenuEntryKind::submenu}).dump(),
            R"([8,"tv-file-recent","Submenu"])");
}

TEST(FileMenuRecords, RefusesWithTheReadersReasons) {
  struct Case {
    // Each row carries the `reason` instantiation for its reader, so a single loop can cover four
    // record types.
    std::string (*reason)(std::string_view);
    const char* text;
    const char* expected;
  };
  const auto handle = reason<read_item_handle>;
  const auto options = reason<read_item_options>;
  const auto snapshot = reason<read_menu_snapshot>;
  const auto create = reason<read_create_options>;
  // 4294967296 is one more than the largest u32 and is refused instead of wrapping to 0. An array
  // that is too short reports the full element count, and one that is too long asks for fewer. A
  // null text is refused although a missing one is fine, and a repeated key is refused even when
  // both values would be valid. Kind names are case-sensitive, so "submenu" is unknown.
  const Case cases[] = {
      {handle, "[5]", "invalid length 1, expected struct ItemHandle with 4 elements"},
      {handle, R"([5, "a", "", null, 1])", "invalid length 5, expected fewer elements in array"},
      {handle, R"({"rid": 5, "id": "a", "rid": 6})", "duplicate field `rid`"},
      {handle, R"({"id": "a"})", "missing field `rid`"},
      {handle, R"({"rid": 5, "id": "a", "text": null})", "invalid type: null, expected a string"},
      {handle, R"({"rid": 4294967296, "id": "a"})",
       "invalid value: integer `4294967296`, expected u32"},
      {handle, R"({"rid": -1, "id": "a"})", "invalid value: integer `-1`, expected u32"},
      {handle, R"("tv-file-save")",
       "invalid type: string \"tv-file-save\", expected struct ItemHandle"},
      {options, R"(["Save", false])",
       "invalid length 2, expected struct ItemOptions with 3 elements"},
      {options, R"({"text": "Save", "enabled": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {snapshot, R"({"items": null, "recent": [9, "r"]})",
       "invalid type: null, expected a sequence"},
      {snapshot, R"({"items": [], "recent": [9, "r"], "attachedRecentCount": -1})",
       "invalid value: integer `-1`, expected u64"},
      {snapshot, R"({"items": [[3]], "recent": [9, "r"]})",
       "invalid length 1, expected struct ItemHandle with 4 elements"},
      {snapshot, R"({"items": [], "recent": [9, "r"], "items": []})", "duplicate field `items`"},
      {create, R"({"kind": {"Submenu": null, "MenuItem": null}})",
       "invalid type: map, expected map with a single key"},
      {create, R"({"kind": {}})", "invalid type: map, expected map with a single key"},
      {create, R"({"kind": {"Submenu": true}})", "invalid type: boolean `true`, expected unit"},
      {create, R"({"kind": "submenu"})",
       "unknown variant `submenu`, expected one of `MenuItem`, `Submenu`, `Predefined`"},
      {create, R"({"kind": 1})", "invalid type: integer `1`, expected string or map"},
      {create, R"({"kind": "Submenu", "items": null})", "invalid type: null, expected a sequence"},
      {create, R"({"kind": "Submenu", "items": [-1]})",
       "invalid value: integer `-1`, expected u32"},
      {create, R"(["Submenu", null, null, null, null])",
       "invalid length 5, expected struct CreateOptions with 7 elements"},
      {create, R"(["Submenu", null, null, null, null, null, [], 0])",
       "invalid length 8, expected fewer elements in array"},
      {create, R"({"id": "x"})", "missing field `kind`"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch. If a reader accepts its text, `reason`
    // gives an empty string, which matches no row.
    EXPECT_EQ(c.reason(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tevra::desktop
