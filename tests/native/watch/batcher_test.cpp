// The change batcher: the 250 ms window from a batch's first entry, merged kinds, the
// 1024-entry cap, rescans passing through after the pending batch, byte order, and stops with
// and without flush.
#include "watch/batcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace tevra::watch {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

// Collects what the batcher emits, with the time of each emission.
class Recorder {
 public:
  ChangeBatcher::Emitter emitter() {
    // The callback holds a bare pointer to this recorder, so the recorder must outlive each
    // batcher that was given it.
    return [this](const FolderChange& change) {
      std::lock_guard lock(mutex_);
      changes_.push_back(change);
      // Pushed under the same lock as the change, so that times_[i] belongs to changes_[i].
      times_.push_back(ChangeBatcher::Clock::now());
      arrived_.notify_all();
    };
  }
  // Waits until `count` changes arrived (or two seconds passed) and answers them all.
  std::vector<FolderChange> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate covers changes that arrived before the call as well as spurious wakeups. A
    // timeout is not reported, so callers must check the size of what they get.
    arrived_.wait_for(lock, 2s, [&] { return changes_.size() >= count; });
    return changes_;
  }
  std::vector<FolderChange> now() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  ChangeBatcher::Clock::time_point time(std::size_t i) {
    std::lock_guard lock(mutex_);
    return times_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FolderChange> changes_;
  std::vector<ChangeBatcher::Clock::time_point> times_;
};

FolderChange change(std::string kind, Paths paths, Paths assets = {}, Paths dirs = {},
                    Paths parents = {}) {
  return {"f1",
          std::move(kind),
          std::move(paths),
          std::move(assets),
          std::move(dirs),
          std::move(parents)};
}

// The member order matters: the recorder is built before the batcher that calls it and destroyed
// after it. The constructor uses EXPECT because ASSERT contains a return statement that a
// constructor cannot have.
struct BatcherTest : ::testing::Test {
  BatcherTest() { EXPECT_TRUE(batcher.start().ok()); }
  Recorder recorder;
  ChangeBatcher batcher{recorder.emitter()};
};

TEST_F(BatcherTest, ChangesWithinTheWindowLeaveAsOneSortedEvent) {
  // Taken before the first merge, so the measured span can never come out shorter than the window
  // itself.
  const auto first = ChangeBatcher::Clock::now();
  batcher.merge(change("modify", {"/r/a.md"}));
  batcher.merge(change("modify", {"/r/a.md"}));
  batcher.merge(change("modify", {"/r/B.md", "/r/a.md"}, {"/r/i.png"}, {"/r/B.md"}, {"/r/d"}));
  // Well inside the 250 ms window, so nothing may have been emitted yet.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(recorder.now().empty());
  const auto changes = recorder.wait_for(1);
  ASSERT_EQ(changes.size(), 1u);
  // The path merged three times is listed once, and "B.md" comes before "a.md" because capitals
  // sort first in byte order.
  EXPECT_EQ(changes[0],
            change("modify", {"/r/B.md", "/r/a.md"}, {"/r/i.png"}, {"/r/B.md"}, {"/r/d"}));
  EXPECT_GE(recorder.time(0) - first, ChangeBatcher::kWindow);
  // Longer than another whole window, so a second emission of the same batch would show up here.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder.now().size(), 1u);
}

TEST_F(BatcherTest, DifferentKindsMergeIntoOther) {
  batcher.merge(change("create", {"/r/a.md"}));
  batcher.merge(change("create", {"/r/b.md"}));
  // Waiting for the first batch to leave keeps the next merges out of it.
  ASSERT_EQ(recorder.wait_for(1).size(), 1u);
  EXPECT_EQ(recorder.now()[0].kind, "create");
  batcher.merge(change("create", {"/r/a.md"}));
  batcher.merge(change("modify", {"/r/a.md"}));
  batcher.merge(change("create", {"/r/c.md"}));
  ASSERT_EQ(recorder.wait_for(2).size(), 2u);
  // Once the kinds differ, the batch stays "other": the last "create" does not turn it back.
  EXPECT_EQ(recorder.now()[1], change("other", {"/r/a.md", "/r/c.md"}));
}

TEST_F(BatcherTest, AFullBatchLeavesAtOnceAndTheRestAfterTheWindow) {
  Paths paths;
  // The numbers run from 10000 to 11499, all five digits long, so byte order equals the order in
  // which they are built.
  for (int i = 0; i < 1500; ++i) paths.push_back("/r/" + std::to_string(10000 + i) + ".md");
  const auto start = ChangeBatcher::Clock::now();
  batcher.merge(change("create", paths));
  // Read without waiting, because the full batch must have been emitted before merge() returned.
  // The other 476 paths stay pending.
  const auto immediate = recorder.now();
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_EQ(immediate[0].paths, Paths(paths.begin(), paths.begin() + 1024));
  const auto both = recorder.wait_for(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].paths, Paths(paths.begin() + 1024, paths.end()));
  EXPECT_EQ(both[1].kind, "create");
  EXPECT_GE(recorder.time(1) - start, ChangeBatcher::kWindow);
}

TEST_F(BatcherTest, EntriesOfAllListsCountTowardsTheCap) {
  Paths paths, dirs;
  for (int i = 0; i < 512; ++i) paths.push_back("/r/" + std::to_string(1000 + i));
  // 512 paths and 512 directories make 1024 entries together, while neither list reaches the cap
  // alone.
  dirs = paths;
  batcher.merge(change("create", paths, {}, dirs));
  ASSERT_EQ(recorder.now().size(), 1u);
  EXPECT_EQ(recorder.now()[0].directory_paths.size(), 512u);
}

TEST_F(BatcherTest, RescanFlushesThePendingBatchFirst) {
  batcher.merge(change("modify", {"/r/a.md"}));
  batcher.merge(change("rescan", {}));
  const auto changes = recorder.now();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], change("modify", {"/r/a.md"}));
  EXPECT_EQ(changes[1], change("rescan", {}));
  // Waits past the window of the flushed batch, to show that its deadline does not emit anything a
  // second time.
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(recorder.now().size(), 2u);
}

TEST_F(BatcherTest, StopWithFlushEmitsAndStopWithoutDrops) {
  batcher.merge(change("modify", {"/r/a.md"}));
  batcher.stop(true);
  // No wait here: stop(true) must have emitted the pending change before it returned.
  ASSERT_EQ(recorder.now().size(), 1u);
  // A closed batcher classifies nothing more.
  bool classified = false;
  batcher.handle([&] {
    classified = true;
    return std::optional<FolderChange>(change("modify", {"/r/b.md"}));
  });
  EXPECT_FALSE(classified);

  Recorder other;
  ChangeBatcher dropped(other.emitter());
  ASSERT_TRUE(dropped.start().ok());
  dropped.merge(change("modify", {"/r/a.md"}));
  dropped.stop(false);
  // Longer than the window, so a dropped batch that was still scheduled would have arrived by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(other.now().empty());
}

TEST(Batcher, AFailingEmitterLosesOnlyItsBatch) {
  int calls = 0;
  ChangeBatcher batcher([&calls](const FolderChange&) {
    if (++calls == 1) throw std::runtime_error("web view gone");
  });
  ASSERT_TRUE(batcher.start().ok());
  batcher.merge(change("modify", {"/r/a.md"}));
  // The rescan first pushes out the pending "modify", and that first call throws. The exception
  // must not leave merge(), and the rescan still has to be emitted as the second call.
  batcher.merge(change("rescan", {}));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tevra::watch
