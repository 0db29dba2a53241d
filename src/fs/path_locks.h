// The 64 striped path locks that serialise the file commands working on one path.
//
//   std::unique_lock lock(path_lock_for(path));   // writers: saves, moves, renames, trash
//   std::shared_lock lock(path_lock_for(path));   // readers: read_text_file, read_text_head
//
// The lock is chosen from the path as the page spelled it, in component form: "/n/a.md",
// "/n//a.md" and "/n/./a.md" share a lock; a path through a link may get another one, and
// unrelated paths may share one (which only serialises them). Take one lock per operation,
// never two, and no other lock while holding it. A waiting writer goes before readers that
// arrive after it, so a stream of reads (the content search) cannot starve a save.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string_view>

namespace tevra::fs {

inline constexpr std::size_t kPathLockCount = 64;

// A reader-writer lock usable with std::unique_lock and std::shared_lock.
class PathLock {
 public:
  PathLock();
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t lock_;
};

// Which of the 64 locks guards `path`: SipHash-1-3 (zero key) of its component form, low 6 bits.
std::size_t path_lock_index(std::string_view path);

// The lock of `path`, from a table that lives as long as the process.
PathLock& path_lock_for(std::string_view path);

}  // namespace tevra::fs
