// The striped path locks: one lock for every spelling of a path's components, and readers
// waiting for a writer.
#include "fs/path_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

namespace tevra::fs {
namespace {

TEST(PathLocks, SpellingsOfOneComponentListShareALock) {
  const std::size_t index = path_lock_index("/notes/a.md");
  for (const char* same : {"/notes//a.md", "/notes/./a.md", "//notes/a.md/", "/./notes/a.md"}) {
    EXPECT_EQ(path_lock_index(same), index) << same;
  }
  EXPECT_LT(index, kPathLockCount);
  EXPECT_EQ(&path_lock_for("/notes/a.md"), &path_lock_for("/notes//a.md"));
  // Different paths spread over the table.
  std::set<std::size_t> used;
  for (int i = 0; i < 512; ++i) used.insert(path_lock_index("/n/" + std::to_string(i) + ".md"));
  EXPECT_GT(used.size(), 48u);
}

TEST(PathLocks, ReaderWaitsForWriter) {
  PathLock& lock = path_lock_for("/notes/locked.md");
  std::unique_lock writer(lock);
  std::atomic<bool> read{false};
  std::thread reader([&] {
    std::shared_lock shared(path_lock_for("/notes/./locked.md"));
    read = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(read);
  writer.unlock();
  reader.join();
  EXPECT_TRUE(read);
  // Two readers share it.
  std::shared_lock a(lock);
  EXPECT_TRUE(lock.try_lock_shared());
  lock.unlock_shared();
  EXPECT_FALSE(lock.try_lock());
}

}  // namespace
}  // namespace tevra::fs
