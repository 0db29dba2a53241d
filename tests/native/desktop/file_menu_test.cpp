// The File menu's commands on real GTK menus (run under a display), through the dispatcher:
// creating entries with the shell's refusals, installing a snapshot without ever half-changing
// the window's menu, binding after a reload, clicks delivered to the bound channel only, and
// filling Open Recent with slots that are reused, never rebuilt without need.
#include "desktop/file_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "app/run_events.h"
#include "desktop/quit.h"
#include "shell/menu_plugin.h"
#include "test_support/fake_shell.h"

namespace tevra::desktop {
namespace {

using nlohmann::json;
using shell::MenuKind;
using testing::FakeWebView;
using testing::FakeWindow;
using testing::TestApp;
using Kind = command::InvokeResponse::Kind;

// How many recent slots `build` creates, and so the most names `set_recents` can be given before
// it is refused.
constexpr int kSlots = 10;

// What a call answered: the value, or the rejection text prefixed with "rejected: ".
std::string outcome(const command::InvokeResponse& response) {
  // A string rejection is shown without JSON quotes so tests can compare plain text; any other
  // rejection is dumped as JSON. A successful call with no value reads "null".
  if (response.kind == Kind::rejection) {
    return "rejected: " +
           (response.value.is_string() ? response.value.get<std::string>() : response.value.dump());
  }
  return response.value.dump();
}

// Runs the commands as the web view "main", against one menu table that both the File menu
// commands and the shell's own menu commands use. Tests act as another web view by replacing
// `app.caller`.
class FileMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check returns false where gtk_init would end the process, so a machine without a
    // display skips these tests. GTEST_SKIP leaves SetUp, and gtest then does not run the test
    // body.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    app.shell->window_list["main"] = window;
    app.handle.manage(state);
    app.handle.manage(std::make_shared<QuitState>());
    register_file_menu_commands(app.table);
    // Connects an activated entry to the app's menu event handling by its id. Clicks in the tests
    // take this path, which is how they can end in a channel message or in the quit flow.
    webview->menus = std::make_shared<shell::MenuResources>(shell::MenuActions{
        [this](const std::string& id) { app::on_menu_event(app.handle, shell::MenuEvent{id}); },
        {}});
    app.caller = webview;
  }

  command::InvokeResponse call(const std::string& name, json args = json::object()) {
    return app.invoke(name, std::move(args));
  }
  // A command of the shell's menu interface (named without its "plugin:menu|" prefix), from
  // the same web view.
  command::InvokeResponse menu_call(const std::string& name, json args = json::object()) {
    // The dispatcher looks commands up in `app.table`, so the shell's table is put there for one
    // call and then swapped back. The caller stays the same, so rids from one set of commands are
    // valid in the other.
    std::swap(app.table, menu_table);
    auto response = app.invoke(name, std::move(args));
    std::swap(app.table, menu_table);
    return response;
  }

  std::uint32_t create(json options) {
    // The answer is an array of rid, id and kind, so element 0 is the rid. If the call was
    // refused, the EXPECT prints the reason before `at(0)` throws on the non-array value.
    const auto response = call("file_menu_create", {{"options", options}});
    EXPECT_EQ(response.kind, Kind::json) << outcome(response);
    return response.value.at(0).get<std::uint32_t>();
  }
  std::shared_ptr<shell::MenuObject> object(std::uint32_t rid) {
    // The lock covers the lookup and ends with the function; the returned shared_ptr keeps the
    // entry alive after that. Passing all four kinds lets a rid of any sort match, and an unknown
    // rid gives null.
    const auto lock = webview->menus->lock();
    auto found = webview->menus->find(
        rid, {MenuKind::menu, MenuKind::item, MenuKind::submenu, MenuKind::predefined});
    return found ? *found : nullptr;
  }
  std::vector<std::string> entry_ids(std::uint32_t rid) {
    // Reads the entries attached to the live menu now, not those of a snapshot. The rid must name
    // a live menu or submenu, because the results are dereferenced unchecked.
    const auto entries = object(rid)->entries();
    std::vector<std::string> ids;
    for (const auto& entry : *entries) ids.push_back(entry->id());
    return ids;
  }
  std::string label(std::uint32_t rid) { return *object(rid)->text(); }
  // Counts what the web view's table holds, to show that a refused command added nothing or that a
  // release emptied it.
  std::size_t table_size() {
    const auto lock = webview->menus->lock();
    return webview->menus->rids().size();
  }

  // A File menu as the page makes it: New File, ten recent slots and Open Recent in the File
  // submenu of the default menu, installed.
  struct Built {
    // Rids of the parts that tests address later; `slots[n]` belongs to "tv-file-recent-n".
    // `snapshot` is the JSON handed to install, which tests copy and damage.
    std::uint32_t menu = 0, recent = 0, file_new = 0;
    std::vector<std::uint32_t> slots;
    json snapshot;
  };
  // With `install` false, a second complete menu is made in the same table while the window keeps
  // the one it has.
  Built build(bool install = true) {
    Built built;
    built.file_new = create({{"kind", "MenuItem"}, {"id", "tv-file-new"}, {"text", "New File"}});
    // New File takes index 0, so slot n lands at index n + 1, and the tests below rely on that.
    // Its text is left empty although the label is "New File", so that a label answered by bind
    // can only come from the live entry.
    json items = json::array({{{"rid", built.file_new},
                               {"id", "tv-file-new"},
                               {"text", ""},
                               {"options", {{"text", "New File"}, {"enabled", true}}}}});
    for (int n = 0; n < kSlots; ++n) {
      const std::string id = "tv-file-recent-" + std::to_string(n);
      // The slots get no text and are not put into any submenu here: the snapshot alone knows them
      // until `set_recents` attaches them.
      built.slots.push_back(create({{"kind", "MenuItem"}, {"id", id}}));
      items.push_back({{"rid", built.slots.back()}, {"id", id}});
    }
    // Open Recent starts empty and disabled, which matches the attachedRecentCount of 0 in the
    // snapshot.
    built.recent = create({{"kind", "Submenu"},
                           {"id", "tv-file-open-recent"},
                           {"text", "Open Recent"},
                           {"enabled", false}});
    const std::uint32_t file = create({{"kind", "Submenu"},
                                       {"id", "tv-file-menu"},
                                       {"text", "File"},
                                       {"items", {built.file_new, built.recent}}});
    // The entry at position 0 of the default menu is taken out before the new File submenu goes in
    // at the same position, so it is replaced and the other entries keep their order.
    built.menu = menu_call("create_default").value.at(0).get<std::uint32_t>();
    EXPECT_EQ(
        outcome(menu_call("remove_at", {{"rid", built.menu}, {"kind", "Menu"}, {"position", 0}}))
            .substr(0, 1),
        "[");
    // The shell's insert takes pairs of rid and kind, whereas the items of file_menu_create above
    // are bare rids.
    EXPECT_EQ(outcome(menu_call("insert", {{"rid", built.menu},
                                           {"kind", "Menu"},
                                           {"items", {{file, "Submenu"}}},
                                           {"position", 0}})),
              "null");
    built.snapshot = {{"items", items},
                      {"recent", {{"rid", built.recent}, {"id", "tv-file-open-recent"}}},
                      {"attachedRecentCount", 0}};
    if (install) {
      EXPECT_EQ(
          outcome(call("file_menu_install", {{"rid", built.menu}, {"snapshot", built.snapshot}})),
          "null");
    }
    return built;
  }

  // The texts fill slots from 0 upwards. The response is handed back unchecked so that refusals
  // can be tested too.
  command::InvokeResponse set_recents(std::vector<std::string> texts, bool enabled = true) {
    return call("file_menu_set_recents", {{"texts", texts}, {"enabled", enabled}});
  }
  // The channel numbers that received `message`, in delivery order.
  std::vector<std::string> deliveries() const {
    // Returns the whole scripts that contain "runCallback(", so a test can check both the channel
    // number and the message in them. Other scripts the web view ran are skipped.
    std::vector<std::string> out;
    for (const std::string& script : webview->scripts) {
      if (script.find("runCallback(") != std::string::npos) out.push_back(script);
    }
    return out;
  }

  TestApp app;
  // The same object is managed by the app, so tests can read the stored snapshot and channel
  // directly after a command.
  std::shared_ptr<FileMenuState> state = std::make_shared<FileMenuState>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("main");
  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>("main");
  // The shell's menu commands, kept apart from the File menu's; `menu_call` trades the two tables
  // for the length of one call.
  command::CommandTable menu_table = shell::make_menu_plugin()->commands();
};

TEST_F(FileMenuTest, CreateMakesEachKindAndRefusesWhatTheShellCannotMake) {
  // With only a kind given, the id and the label are empty and the item is enabled.
  const auto plain = call("file_menu_create", {{"options", {{"kind", "MenuItem"}}}});
  ASSERT_EQ(plain.kind, Kind::json) << outcome(plain);
  const auto rid = plain.value.at(0).get<std::uint32_t>();
  EXPECT_EQ(plain.value, json::array({rid, "", "MenuItem"}));
  EXPECT_EQ(label(rid), "");
  EXPECT_TRUE(*object(rid)->is_enabled());

  // A predefined item has a fixed label: the "Quit" passed here is ignored and the entry still
  // reads "Close Window".
  const auto close =
      call("file_menu_create",
           {{"options", {{"kind", "Predefined"}, {"item", "CloseWindow"}, {"text", "Quit"}}}});
  ASSERT_EQ(close.kind, Kind::json) << outcome(close);
  EXPECT_EQ(close.value.at(2), "Predefined");
  EXPECT_EQ(label(close.value.at(0).get<std::uint32_t>()), "Close Window");

  // A whole menu has a valid rid but cannot be a submenu's child, so it serves as the existing
  // entry of the wrong kind below. It is created before the count is taken, so `before` includes
  // it.
  const std::uint32_t whole = menu_call("create_default").value.at(0).get<std::uint32_t>();
  const std::size_t before = table_size();
  // The submenu row puts the valid `rid` ahead of the unknown 999. If children were attached while
  // being looked up, `rid` would have a parent by the time 999 failed, and the check after the
  // loop would show it.
  const std::pair<json, std::string> refusals[] = {
      {{{"kind", "Predefined"}, {"item", "separator"}},
       "rejected: Unsupported File menu predefined item"},
      {{{"kind", "Predefined"}}, "rejected: Unsupported File menu predefined item"},
      {{{"kind", "Submenu"}, {"id", "tv-file-menu"}, {"items", {rid, 999}}},
       "rejected: The resource id 999 is invalid."},
      {{{"kind", "Submenu"}, {"items", {whole}}},
       "rejected: The resource id " + std::to_string(whole) + " is invalid."},
      {{{"kind", "MenuItem"}, {"accelerator", "CmdOrCtrl+Nope"}},
       "rejected: invalid accelerator `CmdOrCtrl+Nope`"},
  };
  for (const auto& [options, expected] : refusals) {
    EXPECT_EQ(outcome(call("file_menu_create", {{"options", options}})), expected)
        << options.dump();
  }
  EXPECT_EQ(table_size(), before) << "a refused submenu leaves nothing behind";
  EXPECT_EQ(object(rid)->widget() != nullptr, true);
  EXPECT_EQ(gtk_widget_get_parent(object(rid)->widget()), nullptr)
      << "a refused submenu moves none of its children";

  app.caller = std::make_shared<FakeWebView>("other");
  EXPECT_EQ(outcome(call("file_menu_create", {{"options", {{"kind", "MenuItem"}}}})),
            "rejected: File menu is restricted to the main webview");
}

TEST_F(FileMenuTest, InstallChecksEveryHandleBeforeTheWindowMenuChanges) {
  const Built first = build();
  ASSERT_EQ(window->menu, object(first.menu));
  // Both menus live in one table with the same string ids, so only the rids tell their entries
  // apart.
  const Built second = build(false);

  // Each copy damages a single handle: a live rid of another kind, an id that differs from the
  // live item's, and a plain item where the submenu belongs. A live rid of the wrong kind gets the
  // same answer as one that does not exist.
  json wrong_kind = second.snapshot;
  wrong_kind["items"][0]["rid"] = second.recent;
  json wrong_id = second.snapshot;
  wrong_id["items"][0]["id"] = "tv-file-open";
  json recent_not_submenu = second.snapshot;
  recent_not_submenu["recent"]["rid"] = second.file_new;
  const std::pair<json, std::string> refusals[] = {
      {wrong_kind, "rejected: The resource id " + std::to_string(second.recent) + " is invalid."},
      {wrong_id, "rejected: Menu item identity mismatch"},
      {recent_not_submenu,
       "rejected: The resource id " + std::to_string(second.file_new) + " is invalid."},
  };
  // After every refusal both the window's menu and the stored snapshot must still belong to the
  // first menu. If one changed without the other, later commands would update entries the user
  // does not see.
  for (const auto& [snapshot, expected] : refusals) {
    EXPECT_EQ(outcome(call("file_menu_install", {{"rid", second.menu}, {"snapshot", snapshot}})),
              expected);
    EXPECT_EQ(window->menu, object(first.menu)) << "the window keeps its menu";
    EXPECT_EQ(state->installed->recent.rid, first.recent) << "and its snapshot";
  }
  // The menu's own rid is checked as well: a plain item cannot be installed as the window's menu.
  EXPECT_EQ(
      outcome(call("file_menu_install", {{"rid", second.file_new}, {"snapshot", second.snapshot}})),
      "rejected: The resource id " + std::to_string(second.file_new) + " is invalid.");

  // Another web view is answered null and changes nothing.
  app.caller = std::make_shared<FakeWebView>("other");
  EXPECT_EQ(
      outcome(call("file_menu_install", {{"rid", second.menu}, {"snapshot", second.snapshot}})),
      "null");
  EXPECT_EQ(window->menu, object(first.menu));
  app.caller = webview;
  // The undamaged snapshot goes through after all the refusals, which shows that they left the
  // second menu's entries usable.
  EXPECT_EQ(
      outcome(call("file_menu_install", {{"rid", second.menu}, {"snapshot", second.snapshot}})),
      "null");
  EXPECT_EQ(window->menu, object(second.menu));
}

TEST_F(FileMenuTest, BindAfterAReloadAnswersLiveLabelsAndTheAttachedCount) {
  const Built built = build();
  ASSERT_EQ(outcome(set_recents({"a.md", "b.md", "c.md"})), "null");
  // The label is changed through the shell's command, so the stored snapshot does not learn of it.
  // The next bind can answer "New Note" only by reading the live item.
  ASSERT_EQ(outcome(menu_call(
                "set_text", {{"rid", built.file_new}, {"kind", "MenuItem"}, {"text", "New Note"}})),
            "null");
  const auto bound = call("file_menu_bind", {{"channel", "__CHANNEL__:4"}});
  ASSERT_EQ(bound.kind, Kind::json) << outcome(bound);
  // The 3 comes from the slots attached to the submenu at this moment; the installed snapshot said
  // 0.
  EXPECT_EQ(bound.value["attachedRecentCount"], 3);
  EXPECT_EQ(bound.value["items"][0]["text"], "New Note");
  // Options are handed back as they were installed, so they still say "New File" beside the live
  // label "New Note". The accelerator that was not given appears as null.
  EXPECT_EQ(bound.value["items"][0]["options"].dump(),
            R"({"text":"New File","enabled":true,"accelerator":null})");
  // Index 1 is slot 0, which took the first name. Index 4 is slot 3, which no name has reached, so
  // its label is still empty. The slots were installed without options, so the answer has no such
  // key.
  EXPECT_EQ(bound.value["items"][1]["text"], "a.md");
  EXPECT_FALSE(bound.value["items"][1].contains("options"));
  EXPECT_EQ(bound.value["items"][4]["text"], "");
  // The stored snapshot keeps what was installed.
  EXPECT_EQ(state->installed->attached_recent_count, 0U);
  EXPECT_EQ(state->installed->items[0].text, "");
}

TEST_F(FileMenuTest, BindWithNothingInstalledReleasesWhatAnEarlierPageLeft) {
  // An entry is created but no snapshot is installed, like a page that went away halfway through
  // building its menu.
  const std::uint32_t stale = create({{"kind", "MenuItem"}, {"id", "tv-file-new"}});
  EXPECT_EQ(outcome(call("file_menu_bind", {{"channel", "__CHANNEL__:1"}})), "null");
  // The release empties the table, and the old rid is then refused as a child just like one that
  // never existed.
  EXPECT_EQ(table_size(), 0U);
  EXPECT_EQ(
      outcome(call("file_menu_create", {{"options", {{"kind", "Submenu"}, {"items", {stale}}}}})),
      "rejected: The resource id " + std::to_string(stale) + " is invalid.");

  app.caller = std::make_shared<FakeWebView>("other");
  EXPECT_EQ(outcome(call("file_menu_bind", {{"channel", "__CHANNEL__:2"}})), "null");
  // The main web view's channel 1 was kept although its bind answered null, so a page may bind
  // before it installs anything.
  EXPECT_EQ(state->channel->id(), 1U) << "another web view's channel is not kept";
}

TEST_F(FileMenuTest, AClickReachesOnlyTheLastBoundChannelAndNoneAfterAPageLoad) {
  const Built built = build();
  // An answer that starts with "{" is a snapshot, so the menu was installed and bound; with
  // nothing installed it would be "null".
  ASSERT_EQ(outcome(call("file_menu_bind", {{"channel", "__CHANNEL__:7"}})).substr(0, 1), "{");
  ASSERT_EQ(outcome(call("file_menu_bind", {{"channel", "__CHANNEL__:8"}})).substr(0, 1), "{");
  // Emits the item's activate signal as a click does, and the handlers run before the call
  // returns, so the deliveries can be read at once.
  gtk_menu_item_activate(GTK_MENU_ITEM(object(built.file_new)->widget()));
  const auto delivered = deliveries();
  ASSERT_EQ(delivered.size(), 1U);
  // Index 0 marks the first message on channel 8. Channel 7 got nothing, as the single delivery
  // shows.
  EXPECT_NE(delivered[0].find(R"(runCallback(8, {"index":0,"message":"tv-file-new"}))"),
            std::string::npos)
      << delivered[0];

  // Dropping the channel leaves the menu installed and its items active; the click still happens
  // but adds no delivery, so the count stays at 1.
  unbind_file_menu_channel(*state);
  gtk_menu_item_activate(GTK_MENU_ITEM(object(built.file_new)->widget()));
  EXPECT_EQ(deliveries().size(), 1U) << "a click without a bound channel is lost";
}

// Quit is the shell's own business: the page is asked through the window's close request, and
// its menu channel never hears the item, so a page cannot take quitting over or miss it.
TEST_F(FileMenuTest, QuitStartsTheQuitFlowAndNeverReachesTheChannel) {
  const Built built = build();
  // The item is not placed in any menu; being in the web view's table is enough for its activation
  // to reach the app.
  const std::uint32_t quit = create({{"kind", "MenuItem"},
                                     {"id", "tv-app-quit"},
                                     {"text", "Quit"},
                                     {"accelerator", "CmdOrCtrl+Q"}});
  ASSERT_EQ(outcome(call("file_menu_bind", {{"channel", "__CHANNEL__:3"}})).substr(0, 1), "{");

  gtk_menu_item_activate(GTK_MENU_ITEM(object(quit)->widget()));
  // gtest evaluates the streamed text only when the check fails, so element 0 exists whenever it
  // is read.
  EXPECT_TRUE(deliveries().empty()) << deliveries()[0];
  const auto calls = window->calls_made();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1) << "the page hears a close request";
  EXPECT_TRUE(acknowledge_quit(*app.handle.state<QuitState>())) << "a quit is pending";

  // Asking to quit does not unbind the channel: an ordinary item clicked afterwards is still
  // delivered.
  gtk_menu_item_activate(GTK_MENU_ITEM(object(built.file_new)->widget()));
  ASSERT_EQ(deliveries().size(), 1U);
  EXPECT_NE(deliveries()[0].find(R"("message":"tv-file-new")"), std::string::npos);
}

TEST_F(FileMenuTest, RecentsReuseAttachedSlotsAndRebuildOnlyWhenTheyAreOutOfPlace) {
  EXPECT_EQ(outcome(set_recents({"a"})), "rejected: File menu is not installed");
  const Built built = build();
  const auto slot_ids = [](int count) {
    std::vector<std::string> ids;
    for (int n = 0; n < count; ++n) ids.push_back("tv-file-recent-" + std::to_string(n));
    return ids;
  };

  ASSERT_EQ(outcome(set_recents({"a", "b", "c"})), "null");
  EXPECT_EQ(entry_ids(built.recent), slot_ids(3));
  EXPECT_TRUE(*object(built.recent)->is_enabled());
  // Keeps the entry objects themselves, so that the comparison after growing proves the same
  // entries stayed, not just entries with equal ids.
  const auto first = *object(built.recent)->entries();

  // Going from three names to five appends slots 3 and 4 and relabels all five: slot 0 changes
  // from "a" to "e", and slot 4 gets "c". The names move between slots, while the slots keep their
  // places.
  ASSERT_EQ(outcome(set_recents({"e", "d", "a", "b", "c"})), "null");
  EXPECT_EQ(entry_ids(built.recent), slot_ids(5));
  const auto grown = *object(built.recent)->entries();
  for (int n = 0; n < 3; ++n) EXPECT_EQ(grown[n], first[n]) << "slot " << n << " stays";
  EXPECT_EQ(label(built.slots[0]), "e");
  EXPECT_EQ(label(built.slots[4]), "c");

  // Fewer names than attached slots means a rebuild with slots 0 to 2. Slot 3 had been given "b"
  // by the previous call and is now detached, so its label is left alone.
  ASSERT_EQ(outcome(set_recents({"x", "y", "z"})), "null");
  EXPECT_EQ(entry_ids(built.recent), slot_ids(3));
  EXPECT_EQ(label(built.slots[3]), "b") << "a detached slot keeps its last label";

  // The limit is checked before any label is written, so slot 0 still reads "x" instead of "n"
  // after the refusal.
  const std::vector<std::string> eleven(kSlots + 1, "n");
  EXPECT_EQ(outcome(set_recents(eleven)), "rejected: Too many recent items");
  EXPECT_EQ(label(built.slots[0]), "x") << "nothing changed";
  EXPECT_EQ(entry_ids(built.recent), slot_ids(3));

  // A submenu with a name in it can still be disabled by the caller, but an empty one stays
  // disabled even when the caller asks for it to be enabled.
  ASSERT_EQ(outcome(set_recents({"x"}, false)), "null");
  EXPECT_FALSE(*object(built.recent)->is_enabled());
  ASSERT_EQ(outcome(set_recents({}, true)), "null");
  EXPECT_EQ(entry_ids(built.recent), slot_ids(0));
  EXPECT_FALSE(*object(built.recent)->is_enabled());

  // A stray entry in the first place makes the submenu refill from slot 0.
  ASSERT_EQ(outcome(menu_call("append", {{"rid", built.recent},
                                         {"kind", "Submenu"},
                                         {"items", {{built.file_new, "MenuItem"}}}})),
            "null");
  // New File is not slot 0, so it cannot be kept: the submenu is cleared and refilled with slots 0
  // and 1, and New File is gone from it.
  ASSERT_EQ(outcome(set_recents({"p", "q"})), "null");
  EXPECT_EQ(entry_ids(built.recent), slot_ids(2));

  app.caller = std::make_shared<FakeWebView>("other");
  EXPECT_EQ(outcome(set_recents({"a"})), "rejected: File menu is restricted to the main webview");
}

TEST_F(FileMenuTest, RecentsRefuseASnapshotWithAGapOrAChangedSlot) {
  const Built built = build();
  json gap = built.snapshot;
  gap["items"].erase(2);  // tv-file-recent-1
  // Install accepts a gap in the slot numbers, because it checks each handle by itself; the
  // numbering is checked when names are set.
  ASSERT_EQ(outcome(call("file_menu_install", {{"rid", built.menu}, {"snapshot", gap}})), "null");
  // One name would need only slot 0, which is present, yet the call is refused: the whole run of
  // slots must be sound before any of them is used.
  EXPECT_EQ(outcome(set_recents({"a"})), "rejected: Missing recent slot");

  json twice = built.snapshot;
  twice["items"][2] = twice["items"][1];  // tv-file-recent-0 listed twice
  ASSERT_EQ(outcome(call("file_menu_install", {{"rid", built.menu}, {"snapshot", twice}})), "null");
  // With slot 0 listed twice, slot 1 is missing, so the text is the same as for a gap.
  EXPECT_EQ(outcome(set_recents({"a"})), "rejected: Missing recent slot");
}

TEST(MenuAccelerators, ParseTheShortcutsTheMenuUses) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned modifiers;
  };
  // "CmdOrCtrl" means Control here and "Alt" is GDK's MOD1. A letter gives the lower-case key even
  // with Shift, so "S" becomes GDK_KEY_s and Shift stays in the modifiers. In "Ctrl++" the first
  // plus separates and the second is the key.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Ctrl+Tab", GDK_KEY_Tab, GDK_CONTROL_MASK},
      {"CmdOrCtrl+=", GDK_KEY_equal, GDK_CONTROL_MASK},
      {"CmdOrCtrl+-", GDK_KEY_minus, GDK_CONTROL_MASK},
      {"CmdOrCtrl+0", GDK_KEY_0, GDK_CONTROL_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
  };
  for (const Case& c : cases) {
    auto parsed = shell::parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
  }
  // In turn: nothing at all, a modifier with no key after the plus, an unknown modifier, a
  // function key outside the accepted range, and modifiers alone with no key.
  for (const char* bad : {"", "Ctrl+", "Hyper+S", "Ctrl+F25", "Ctrl+Shift"}) {
    EXPECT_FALSE(shell::parse_accelerator(bad)) << bad;
  }
}

}  // namespace
}  // namespace tevra::desktop
