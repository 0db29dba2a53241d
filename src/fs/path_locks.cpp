#include "fs/path_locks.h"

#include <sched.h>

#include <array>
#include <cerrno>
#include <string>

#include "fs/path_guard.h"
#include "util/fatal.h"
#include "util/siphash.h"

namespace tevra::fs {

PathLock::PathLock() {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&lock_, &attributes) != 0) fatal("path lock could not be created");
  pthread_rwlockattr_destroy(&attributes);
}

PathLock::~PathLock() {
  pthread_rwlock_destroy(&lock_);
}

void PathLock::lock() {
  if (pthread_rwlock_wrlock(&lock_) != 0) fatal("path lock could not be taken");
}

bool PathLock::try_lock() {
  return pthread_rwlock_trywrlock(&lock_) == 0;
}

void PathLock::unlock() {
  pthread_rwlock_unlock(&lock_);
}

void PathLock::lock_shared() {
  int taken;
  // EAGAIN means the reader count is exhausted for the moment; it passes as readers leave.
  while ((taken = pthread_rwlock_rdlock(&lock_)) == EAGAIN) sched_yield();
  if (taken != 0) fatal("path lock could not be taken");
}

bool PathLock::try_lock_shared() {
  return pthread_rwlock_tryrdlock(&lock_) == 0;
}

void PathLock::unlock_shared() {
  pthread_rwlock_unlock(&lock_);
}

std::size_t path_lock_index(std::string_view path) {
  // The component form: "/" for an absolute path, then each component followed by "/".
  // Components never contain "/", so equal forms mean equal component lists.
  const PathParts parts = split_path(path);
  std::string form = parts.absolute ? "/" : "";
  for (const std::string_view component : parts.components) {
    form.append(component);
    form += '/';
  }
  return static_cast<std::size_t>(util::siphash13_64(form, 0, 0) & (kPathLockCount - 1));
}

PathLock& path_lock_for(std::string_view path) {
  // Never destroyed: a command still running on the blocking pool at exit may hold one.
  static auto* const locks = new std::array<PathLock, kPathLockCount>();
  return (*locks)[path_lock_index(path)];
}

}  // namespace tevra::fs
