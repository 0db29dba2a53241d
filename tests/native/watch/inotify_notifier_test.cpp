// The inotify notifier and the whole watch on a real disk, with the changes made by another
// process: what the notifier reports (and what it leaves out), new nested folders, and a burst
// of 10,000 files where every path arrives or a rescan does.
#include "watch/inotify_notifier.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "test_support/fake_shell.h"
#include "watch/commands.h"
#include "watch/watcher.h"

namespace tevra::watch {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Runs a shell script in another process, in `dir`.
void run_elsewhere(const std::string& dir, const std::string& script) {
  const std::string command = "cd '" + dir + "' && " + script;
  ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

// Records the notifier's deliveries.
class Deliveries {
 public:
  NotifySink sink() {
    return [this](Result<NotifyEvent> delivered) {
      if (!delivered) return;
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(*delivered));
      arrived_.notify_all();
    };
  }
  // Waits until an event matches, for at most five seconds.
  template <class F>
  bool wait_for(F matches) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 5s,
                             [&] { return std::any_of(events_.begin(), events_.end(), matches); });
  }
  std::vector<NotifyEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<NotifyEvent> events_;
};

struct InotifyTest : ::testing::Test {
  InotifyTest() { root = stdfs::canonical(dir.path()).string(); }

  std::unique_ptr<Notifier> start(SkipDirectory skip = {}) {
    auto made = inotify_notifier_factory()(deliveries.sink(), std::move(skip));
    EXPECT_TRUE(made.ok()) << made.error();
    auto notifier = std::move(*made);
    auto watching = notifier->watch(root);
    EXPECT_TRUE(watching.ok()) << watching.error();
    return notifier;
  }

  static auto is(EventKind kind, SubKind sub_kind, const std::string& path, bool rename = false) {
    return [=](const NotifyEvent& e) {
      return e.kind == kind && e.sub_kind == sub_kind && e.rename == rename &&
             e.paths == std::vector<std::string>{path};
    };
  }

  testing::TempDir dir;
  std::string root;
  Deliveries deliveries;
};

TEST_F(InotifyTest, ReportsChangesWithTheirSubKinds) {
  std::ofstream(dir / "seen.md") << "x";
  auto notifier = start();
  run_elsewhere(root,
                "echo a > a.md && mkdir sub && echo b >> a.md && chmod 600 a.md && "
                "mv a.md b.md && rm b.md && rmdir sub");
  const std::string a = root + "/a.md", b = root + "/b.md", sub = root + "/sub";
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, a)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::folder, sub)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, a)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, a, true)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, b, true)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::remove, SubKind::file, b)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::remove, SubKind::folder, sub)));

  // Reading and opening change nothing, so they are not reported.
  deliveries.clear();
  run_elsewhere(root,
                "cat seen.md > /dev/null && ls > /dev/null && "
                "echo done > marker.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/marker.md")));
  for (const NotifyEvent& e : deliveries.all()) {
    EXPECT_NE(e.paths.at(0), root + "/seen.md") << static_cast<int>(e.kind);
  }
}

TEST_F(InotifyTest, NewNestedFoldersAreWatchedAndTheirContentsReported) {
  auto notifier = start();
  run_elsewhere(root, "mkdir -p n1/n2/n3 && echo z > n1/n2/n3/deep.md");
  const std::string deep = root + "/n1/n2/n3/deep.md";
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::folder, root + "/n1")));
  EXPECT_TRUE(deliveries.wait_for(
      [&](const NotifyEvent& e) { return e.kind == EventKind::create && e.paths.at(0) == deep; }));
  // The new folders have watches of their own.
  run_elsewhere(root, "echo more >> n1/n2/n3/deep.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, deep)));
  // So does a folder moved in, under its new name.
  run_elsewhere(root, "mv n1 m1 && echo w > m1/n2/w.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/m1/n2/w.md")));

  // A folder moved out is no longer watched; one moved in is.
  testing::TempDir outside;
  const std::string away = outside.path().string();
  stdfs::create_directory(outside / "in");
  deliveries.clear();
  run_elsewhere(root, "mv m1 '" + away + "/gone' && echo q > '" + away + "/gone/n2/q.md' && mv '" +
                          away + "/in' in && echo r > in/r.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/in/r.md")));
  for (const NotifyEvent& e : deliveries.all()) {
    EXPECT_EQ(e.paths.at(0).find("q.md"), std::string::npos) << e.paths.at(0);
  }
}

TEST_F(InotifyTest, LinksAndSkippedDirectoriesAreNotWatched) {
  testing::TempDir outside;
  stdfs::create_directory_symlink(outside.path(), dir / "link");
  stdfs::create_directory(dir / "node_modules");
  auto notifier = start([](std::string_view relative) { return relative == "node_modules"; });
  run_elsewhere(outside.path().string(), "echo x > out.md");
  run_elsewhere(root, "echo x > node_modules/in.md && echo y > marker.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/marker.md")));
  for (const NotifyEvent& e : deliveries.all()) {
    EXPECT_EQ(e.paths, std::vector<std::string>{root + "/marker.md"});
  }

  // Renamed to a name that is not skipped, the folder is watched under its new name.
  run_elsewhere(root, "mv node_modules lib");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, root + "/lib", true)));
  // What it holds is reported once its watch is in place.
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/lib/in.md")));
  run_elsewhere(root, "echo more >> lib/in.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, root + "/lib/in.md")));
}

TEST_F(InotifyTest, AMountedAncestorIsWatchedOnce) {
  const std::string loop = root + "/loop";
  stdfs::create_directory(loop);
  if (::mount(root.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{loop};
  auto notifier = start();
  // The root's changes keep the root's own name, not one reached through the loop.
  run_elsewhere(root, "echo x > marker.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, root + "/marker.md")));
  notifier.reset();
}

TEST_F(InotifyTest, RemovingTheRootReportsTheRoot) {
  const std::string inner = root + "/inner";
  stdfs::create_directory(inner);
  auto made = inotify_notifier_factory()(deliveries.sink(), {});
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->watch(inner).ok());
  run_elsewhere(root, "rmdir inner");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::remove, SubKind::folder, inner)));
}

// A watched root that is deleted, or moved away, and made again is watched again: what it
// holds then is reported, also when its parent went and came back with it.
TEST_F(InotifyTest, ARootThatComesBackIsWatchedAgain) {
  const std::string inner = root + "/outer/inner";
  stdfs::create_directories(inner);
  auto made = inotify_notifier_factory()(deliveries.sink(), {});
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->watch(inner).ok());

  run_elsewhere(root, "rm -r outer/inner");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::remove, SubKind::folder, inner)));
  run_elsewhere(root, "mkdir outer/inner && echo x > outer/inner/note.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::folder, inner)));
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, inner + "/note.md")));
  run_elsewhere(root, "echo y >> outer/inner/note.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::modify, SubKind::any, inner + "/note.md")));

  // Moved away: what happens to it there is not reported under the old name.
  deliveries.clear();
  run_elsewhere(root, "mv outer/inner moved && echo z > moved/elsewhere.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::remove, SubKind::folder, inner)));
  // The parent goes too, and both come back, the root with a folder inside.
  run_elsewhere(root,
                "rm -r outer && mkdir -p outer/inner/sub && echo w > outer/inner/sub/deep.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, inner + "/sub/deep.md")));
  for (const NotifyEvent& event : deliveries.all()) {
    for (const std::string& path : event.paths)
      EXPECT_EQ(path.find("elsewhere"), std::string::npos);
  }
  run_elsewhere(root, "echo v > outer/inner/sub/later.md");
  EXPECT_TRUE(deliveries.wait_for(is(EventKind::create, SubKind::file, inner + "/sub/later.md")));
}

TEST_F(InotifyTest, AMissingRootIsAnError) {
  auto made = inotify_notifier_factory()(deliveries.sink(), {});
  ASSERT_TRUE(made.ok());
  const auto watching = (*made)->watch(root + "/missing");
  ASSERT_FALSE(watching.ok());
  EXPECT_EQ(watching.error(), "No such file or directory (os error 2)");
}

// The whole watch, through the commands, as the page uses it.
struct RealWatchTest : ::testing::Test {
  RealWatchTest() {
    app.handle.manage(std::make_shared<WatcherRegistry>());
    register_commands(app.table);
    root = stdfs::canonical(dir.path()).string();
    const json filter = {{"ignoredDirs", {".git", "node_modules"}},
                         {"ignoredDirPaths", json::array()},
                         {"trackedExtensions", {".md"}},
                         {"excludedSuffixes", json::array()},
                         {"dottedExcludedExtensions", json::array()},
                         {"assetExtensions", {".png"}}};
    const auto response =
        app.invoke("fs_watch_folder", {{"folderId", "f1"}, {"path", root}, {"filter", filter}});
    EXPECT_TRUE(response.value.is_null()) << response.value.dump();
  }
  // No batch thread may still be emitting while the application goes away.
  ~RealWatchTest() override { app.invoke("fs_unwatch_folder", {{"folderId", "f1"}}); }

  // Every fs:change so far, from the `seen`-th on.
  std::vector<json> changes(std::size_t seen = 0) const {
    std::vector<json> out;
    const auto events = app.shell->events();
    for (std::size_t i = seen; i < events.size(); ++i) {
      if (events[i].name == "fs:change") out.push_back(json::parse(events[i].payload.dump()));
    }
    return out;
  }

  std::size_t emitted() const { return app.shell->events().size(); }

  // Waits until every path has arrived in `paths` of the events from the `seen`-th on (true),
  // or a rescan did (false).
  bool wait_for_paths(std::set<std::string> wanted, std::size_t seen,
                      std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!wanted.empty() && std::chrono::steady_clock::now() < deadline) {
      const auto events = app.shell->events();
      for (; seen < events.size(); ++seen) {
        const auto& payload = events[seen].payload;
        EXPECT_LE(payload["paths"].size() + payload["assetPaths"].size() +
                      payload["directoryPaths"].size() + payload["contentParentPaths"].size(),
                  1024u);
        if (payload["kind"] == "rescan") return false;
        for (const auto& path : payload["paths"]) wanted.erase(path.get<std::string>());
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(wanted.empty()) << wanted.size() << " paths never arrived, e.g. "
                                << (wanted.empty() ? "" : *wanted.begin());
    return true;
  }

  testing::TempDir dir;
  std::string root;
  testing::TestApp app;
};

TEST_F(RealWatchTest, ChangesFromAnotherProcessArriveAsBatches) {
  std::size_t seen = emitted();
  run_elsewhere(root, "echo a > a.md");
  EXPECT_TRUE(wait_for_paths({root + "/a.md"}, seen));
  seen = emitted();
  run_elsewhere(root, "echo b >> a.md && mv a.md b.md");
  EXPECT_TRUE(wait_for_paths({root + "/a.md", root + "/b.md"}, seen));
  seen = emitted();
  run_elsewhere(root,
                "rm b.md && mkdir -p n1/n2 && echo z > n1/n2/deep.md && "
                "echo i > n1/pic.png && mkdir -p node_modules/pkg && "
                "echo x > node_modules/pkg/ignored.md");
  EXPECT_TRUE(wait_for_paths({root + "/b.md", root + "/n1", root + "/n1/n2/deep.md"}, seen));
  std::this_thread::sleep_for(400ms);
  bool asset_seen = false;
  for (const json& change : changes()) {
    for (const auto& path : change["assetPaths"]) asset_seen |= path == root + "/n1/pic.png";
    for (const auto& path : change["paths"]) {
      EXPECT_EQ(path.get<std::string>().find("ignored"), std::string::npos);
    }
    // Each batch is sorted by bytes and holds no path twice.
    std::vector<std::string> paths = change["paths"];
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
  }
  EXPECT_TRUE(asset_seen);
}

TEST_F(RealWatchTest, TenThousandFilesAtOnceAllArriveOrARescanDoes) {
  std::set<std::string> created;
  for (int i = 0; i < 10000; ++i) created.insert(root + "/bulk/f" + std::to_string(i) + ".md");
  created.insert(root + "/bulk");
  run_elsewhere(root,
                "mkdir bulk && cd bulk && i=0; while [ $i -lt 10000 ]; do "
                ": > f$i.md; i=$((i+1)); done");
  RecordProperty("creates", wait_for_paths(created, 0, 60s) ? "all arrived" : "rescan");
  // Then every one of them changes at once.
  created.erase(root + "/bulk");
  std::this_thread::sleep_for(400ms);  // the creates' last batch has left
  const std::size_t seen = emitted();
  run_elsewhere(root + "/bulk", "for f in *.md; do echo x >> \"$f\"; done");
  RecordProperty("edits", wait_for_paths(created, seen, 60s) ? "all arrived" : "rescan");
}

}  // namespace
}  // namespace tevra::watch
