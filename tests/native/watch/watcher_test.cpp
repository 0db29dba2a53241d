// The three watch commands through the real dispatcher, over a notifier whose events the test
// delivers by hand: batched `fs:change` events, refusals, replacing and stopping a watch, the
// empty-directory list, and a poisoned registry.
#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support/fake_shell.h"
#include "watch/commands.h"

namespace tevra::watch {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Kind = command::InvokeResponse::Kind;
using nlohmann::json;

// Notifiers that only remember their sink; the test plays the notifier's thread.
struct FakeNotifiers {
  // Held jointly by the `made` list and the notifier, so a test can still read `alive` or call
  // `sink` after the watch has destroyed its notifier.
  struct Made {
    NotifySink sink;
    SkipDirectory skip;
    std::string root;
    bool alive = true;
  };

  class Notifier final : public watch::Notifier {
   public:
    Notifier(std::shared_ptr<Made> made, FakeNotifiers& owner)
        : made_(std::move(made)), owner_(owner) {}
    ~Notifier() override { made_->alive = false; }
    // The failure is read from the owner at call time, so a test can set it after the registry has
    // taken the factory. `root` is recorded only on success.
    Status<> watch(const std::string& root) override {
      if (owner_.fail_watch) return err(*owner_.fail_watch);
      made_->root = root;
      return ok_status();
    }

   private:
    std::shared_ptr<Made> made_;
    FakeNotifiers& owner_;
  };

  // The lambda keeps `this`, so this object must outlive every registry that holds the factory. A
  // throw or a `fail_create` refusal leaves before an entry is added, and `made` therefore counts
  // only notifiers that were really created.
  NotifierFactory factory() {
    return [this](NotifySink sink, SkipDirectory skip) -> Result<std::unique_ptr<watch::Notifier>> {
      if (throw_on_create) throw std::runtime_error("notifier exploded");
      if (fail_create) return err(*fail_create);
      auto entry = std::make_shared<Made>(Made{std::move(sink), std::move(skip), {}, true});
      // Added before `watch` runs, so a notifier whose `watch` fails still has an entry, and its
      // `alive` flag shows whether it was destroyed.
      made.push_back(entry);
      return std::unique_ptr<watch::Notifier>(std::make_unique<Notifier>(entry, *this));
    };
  }

  std::vector<std::shared_ptr<Made>> made;
  std::optional<std::string> fail_create, fail_watch;
  bool throw_on_create = false;
};

struct WatcherCommandsTest : ::testing::Test {
  WatcherCommandsTest() {
    // The application and the fixture share one registry, which lets tests check its size and lets
    // the destructor stop watches directly.
    app.handle.manage(registry);
    register_commands(app.table);
    root = stdfs::canonical(dir.path()).string();
  }
  // No batch thread may still be emitting while the application goes away.
  ~WatcherCommandsTest() override {
    // These are the only ids the tests start watches under. The result is dropped because a test
    // may never have started one, or may have left the registry poisoned.
    for (const char* id : {"f1", "f2"}) (void)registry->unwatch_folder(id);
  }

  static json filter(json empty_dirs = json::array()) {
    return {{"ignoredDirs", {"node_modules"}},
            {"ignoredDirPaths", json::array()},
            {"trackedExtensions", {".md"}},
            {"excludedSuffixes", json::array()},
            {"dottedExcludedExtensions", json::array()},
            {"excludedPaths", {"private"}},
            {"assetExtensions", {".png"}},
            {"emptyDirs", std::move(empty_dirs)}};
  }

  json watch_args(const std::string& id, const std::string& path, json f = filter()) const {
    return {{"folderId", id}, {"path", path}, {"filter", std::move(f)}};
  }

  // The command's answer: null, or the rejection text.
  std::string call(const std::string& command, json args) {
    const auto response = app.invoke(command, std::move(args));
    if (response.kind == Kind::json && response.value.is_null()) return "null";
    return response.value.is_string() ? response.value.get<std::string>() : response.value.dump();
  }

  // Runs the sink on the test's own thread. `notifier` is the position in creation order, not a
  // folder id: after a folder is watched a second time, its new notifier is 1 and its old one is
  // still 0.
  void deliver(std::size_t notifier, EventKind kind, const std::string& relative,
               SubKind sub_kind = SubKind::any) {
    NotifyEvent event;
    event.kind = kind;
    event.sub_kind = sub_kind;
    event.paths = {root + "/" + relative};
    notifiers.made.at(notifier)->sink(std::move(event));
  }

  std::vector<json> changes() const {
    std::vector<json> out;
    for (const auto& event : app.shell->events()) {
      if (event.name == "fs:change") out.push_back(json::parse(event.payload.dump()));
    }
    return out;
  }

  // Polls for about two seconds and then returns whatever has arrived, so callers must check the
  // size. The count covers the whole test, not just the changes since the last call.
  std::vector<json> wait_for_changes(std::size_t count) const {
    for (int i = 0; i < 200 && changes().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return changes();
  }

  testing::TempDir dir;
  std::string root;
  // Declared before `registry` because the registry's factory points into it; members are
  // destroyed in reverse order, so it also goes last of the two.
  FakeNotifiers notifiers;
  std::shared_ptr<WatcherRegistry> registry =
      std::make_shared<WatcherRegistry>(notifiers.factory());
  testing::TestApp app;
};

TEST_F(WatcherCommandsTest, ChangesArriveAsOneBatchedEvent) {
  stdfs::create_directory(dir / "notes");
  stdfs::create_directory_symlink(dir.path(), dir / "link");
  // The watch works on the canonical root, also when the page names the folder through a link.
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", (dir / "link").string())), "null");
  ASSERT_EQ(notifiers.made.size(), 1u);
  EXPECT_EQ(notifiers.made[0]->root, root);
  // Three reports of `a.md` become one path, and `x.txt` is left out because only `.md` is
  // tracked.
  deliver(0, EventKind::modify, "notes/a.md");
  deliver(0, EventKind::modify, "notes/a.md");
  deliver(0, EventKind::modify, "notes/x.txt");
  deliver(0, EventKind::modify, "notes/a.md");
  // The batch is held back for a while, so nothing has been emitted right after the deliveries.
  EXPECT_TRUE(changes().empty());
  const auto got = wait_for_changes(1);
  ASSERT_EQ(got.size(), 1u);
  // Compared as text, so the order of the keys is checked along with the values.
  EXPECT_EQ(app.shell->events()[0].payload.dump(),
            R"({"folderId":"f1","kind":"modify","paths":[")" + root +
                R"(/notes/a.md"],"assetPaths":[],"directoryPaths":[],"contentParentPaths":[]})");
}

TEST_F(WatcherCommandsTest, RefusalsLeaveNothingRunning) {
  std::ofstream(dir / "file.md") << "x";
  const std::string bad_args = "invalid args `";
  struct Case {
    json args;
    std::string answer;
  } cases[] = {
      {watch_args("f1", root + "/a/../b"), "path rejected: '..' components are not allowed"},
      {watch_args("f1", (dir / "file.md").string()), "watch target is not a directory"},
      {watch_args("f1", (dir / "missing").string()), "watch target is not a directory"},
      {watch_args("f1", root, filter({"ok", "../x"})),
       "path rejected: '..' components are not allowed"},
      {watch_args("f1", root, filter({"/abs"})), "empty directory must be root relative"},
      {{{"path", root}, {"filter", filter()}},
       "invalid args `folderId` for command `fs_watch_folder`: command fs_watch_folder missing "
       "required key folderId"},
      {{{"folderId", "f1"}, {"path", root}, {"filter", {{"ignoredDirs", json::array()}}}},
       "invalid args `filter` for command `fs_watch_folder`: missing field `ignoredDirPaths`"},
      {{{"folderId", "f1"}, {"path", 7}, {"filter", filter()}},
       "invalid args `path` for command `fs_watch_folder`: invalid type: integer `7`, expected a "
       "string"},
  };
  // None of these cases gets as far as creating a notifier; the count of one further down relies
  // on that.
  for (const Case& c : cases) EXPECT_EQ(call("fs_watch_folder", c.args), c.answer) << c.args;

  notifiers.fail_create = "cannot watch the folder: the per-user limit of inotify instances";
  EXPECT_EQ(call("fs_watch_folder", watch_args("f1", root)), *notifiers.fail_create);
  notifiers.fail_create.reset();
  notifiers.fail_watch = "cannot watch the folder: the per-user limit of inotify watches";
  EXPECT_EQ(call("fs_watch_folder", watch_args("f1", root)), *notifiers.fail_watch);
  // Only the `fail_watch` attempt added an entry, since `fail_create` returns before one is made.
  // That notifier must be destroyed and no watch registered.
  ASSERT_EQ(notifiers.made.size(), 1u);
  EXPECT_FALSE(notifiers.made[0]->alive);
  EXPECT_EQ(registry->size(), 0u);

  EXPECT_EQ(call("fs_unwatch_folder", {{"folderId", "nobody"}}), "null");
  // An unknown folder is answered before its list is checked, so even `/abs` passes. A list of the
  // wrong type, as in the next call, is refused although no watch exists.
  EXPECT_EQ(call("fs_update_watch_empty_dirs", {{"folderId", "nobody"}, {"dirs", {"/abs"}}}),
            "null");
  EXPECT_EQ(call("fs_update_watch_empty_dirs", {{"folderId", "f1"}, {"dirs", "a"}}),
            "invalid args `dirs` for command `fs_update_watch_empty_dirs`: invalid type: string "
            "\"a\", expected a sequence");
}

TEST_F(WatcherCommandsTest, ASecondWatchFlushesTheFirstAndAFailedOneKeepsIt) {
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", root)), "null");
  deliver(0, EventKind::create, "old.md");
  // The same id replaces the running watch. The old batch is emitted before the command returns,
  // which is why the size is checked without waiting.
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", root)), "null");
  // The old watch's pending batch left at once; its notifier is gone.
  ASSERT_EQ(changes().size(), 1u);
  EXPECT_EQ(changes()[0]["paths"], json::array({root + "/old.md"}));
  EXPECT_FALSE(notifiers.made[0]->alive);
  deliver(0, EventKind::create, "late.md");  // a delivery that was already under way
  // A failing replacement leaves the running watch alone.
  EXPECT_EQ(call("fs_watch_folder", watch_args("f1", (dir / "missing").string())),
            "watch target is not a directory");
  // Notifier 1 still works after the failed replacement. The second batch holds `new.md` alone, so
  // the late delivery to notifier 0 was dropped.
  deliver(1, EventKind::create, "new.md");
  const auto got = wait_for_changes(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["paths"], json::array({root + "/new.md"}));
  EXPECT_EQ(registry->size(), 1u);
}

// Stopping a watch drops what it has gathered, whereas replacing one emits it.
TEST_F(WatcherCommandsTest, UnwatchDiscardsThePendingBatch) {
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", root)), "null");
  ASSERT_EQ(call("fs_watch_folder", watch_args("f2", root)), "null");
  deliver(0, EventKind::create, "a.md");
  deliver(1, EventKind::create, "b.md");
  ASSERT_EQ(call("fs_unwatch_folder", {{"folderId", "f1"}}), "null");
  EXPECT_FALSE(notifiers.made[0]->alive);
  deliver(0, EventKind::create, "c.md");
  const auto got = wait_for_changes(1);
  // Gives f1's batch time to show up if it had not been dropped; f2's arrival alone would not
  // prove that.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(changes().size(), 1u);
  EXPECT_EQ(got[0]["folderId"], "f2");
}

TEST_F(WatcherCommandsTest, EmptyDirectoriesFromTheFilterAndFromUpdates) {
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", root, filter({"a"}))), "null");
  // An untracked `.txt` file is not reported as a path, but its parent is when that directory is
  // on the empty list. Only `a` is listed so far, so `b` is missing from the batch.
  deliver(0, EventKind::create, "a/x.txt");
  deliver(0, EventKind::create, "b/x.txt");
  auto got = wait_for_changes(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["contentParentPaths"], json::array({root + "/a"}));

  // `./c` is normalized, so a change below `c` is matched and reported as `c` under the root.
  ASSERT_EQ(call("fs_update_watch_empty_dirs", {{"folderId", "f1"}, {"dirs", {"b", "./c"}}}),
            "null");
  // A bad list changes nothing.
  EXPECT_EQ(call("fs_update_watch_empty_dirs", {{"folderId", "f1"}, {"dirs", {"ok", "../x"}}}),
            "path rejected: '..' components are not allowed");
  // A leading backslash counts as absolute, just as a leading slash does.
  EXPECT_EQ(call("fs_update_watch_empty_dirs", {{"folderId", "f1"}, {"dirs", {"\\x"}}}),
            "empty directory must be root relative");
  deliver(0, EventKind::create, "b/y.txt");
  deliver(0, EventKind::create, "c/y.txt");
  // `ok` stood before the bad entry in the refused list. Its absence from the batch shows that a
  // list is checked whole before it is applied.
  deliver(0, EventKind::create, "ok/y.txt");
  got = wait_for_changes(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["contentParentPaths"], json::array({root + "/b", root + "/c"}));
}

TEST_F(WatcherCommandsTest, IgnoredAndExcludedDirectoriesNeedNoWatch) {
  ASSERT_EQ(call("fs_watch_folder", watch_args("f1", root)), "null");
  const SkipDirectory& skip = notifiers.made.at(0)->skip;
  // An ignored name matches at any depth. The excluded path `private` matches without regard to
  // case, but only from the root, so `notes/private` still needs a watch.
  EXPECT_TRUE(skip("node_modules"));
  EXPECT_TRUE(skip("a/node_modules"));
  EXPECT_TRUE(skip("Private"));
  EXPECT_FALSE(skip("notes"));
  EXPECT_FALSE(skip("notes/private"));
}

TEST_F(WatcherCommandsTest, AFailureUnderTheRegistryLockPoisonsIt) {
  // The exception leaves the factory while the registry is locked. The flag stays set, yet the
  // later watch of f2 answers with the poisoned text, so that check comes before the factory is
  // called.
  notifiers.throw_on_create = true;
  const std::string failed = call("fs_watch_folder", watch_args("f1", root));
  EXPECT_NE(failed, "null");
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"fs_watch_folder", watch_args("f2", root)},
           {"fs_unwatch_folder", {{"folderId", "f1"}}},
           {"fs_update_watch_empty_dirs", {{"folderId", "f1"}, {"dirs", json::array()}}}}) {
    EXPECT_EQ(call(command, args), "watcher registry poisoned") << command;
  }
}

}  // namespace
}  // namespace tevra::watch
