// The folder watcher: one recursive watch per tracked folder, keyed by the page's folder id,
// whose changes reach the page as batched `fs:change` events.
//
// Each watch has a notifier (its own thread; runs the event handler, which classifies an event
// and merges it into the batch), a `ChangeBatcher` with its "fs-change-batch" thread, and the
// empty-directory set shared with its filter.
//
// Locks, always in this order and never reversed: the registry, then a watch's batch lock,
// then its empty-directory set. The event handler takes the batch lock without the registry.
// A failure that unwinds while the registry's lock or a set's lock is held poisons it: later
// users answer "watcher registry poisoned" or "empty directory state poisoned".
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "watch/batcher.h"
#include "watch/notifier.h"
#include "watch/watch_filter.h"

namespace tevra::watch {

inline constexpr std::string_view kRegistryPoisoned = "watcher registry poisoned";
inline constexpr std::string_view kNotADirectory = "watch target is not a directory";

class WatcherRegistry {
 public:
  explicit WatcherRegistry(NotifierFactory notifier_factory = {});
  ~WatcherRegistry();  // stops every watch without flushing it
  WatcherRegistry(const WatcherRegistry&) = delete;
  WatcherRegistry& operator=(const WatcherRegistry&) = delete;

  // Starts (or replaces) the watch of `folder_id` over the directory `path`. On any failure an
  // earlier watch of the same id keeps running unchanged.
  Status<> watch_folder(const std::string& folder_id, const std::string& path, WatchFilter filter,
                        ChangeBatcher::Emitter emitter);
  // Stops the watch of `folder_id`, discarding its pending batch; an unknown id is no error.
  Status<> unwatch_folder(const std::string& folder_id);
  // Replaces the watch's empty-directory set; an unknown id changes nothing.
  Status<> update_empty_dirs(const std::string& folder_id, const std::vector<std::string>& dirs);

  std::size_t size();

 private:
  struct FolderWatch;

  // Holds the registry's lock; a failure that unwinds through it poisons the registry.
  class Lock {
   public:
    explicit Lock(WatcherRegistry& registry);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    WatcherRegistry& registry_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  NotifierFactory notifier_factory_;
  std::mutex mutex_;
  bool poisoned_ = false;                                        // guarded by mutex_
  std::map<std::string, std::unique_ptr<FolderWatch>> watches_;  // guarded by mutex_
};

}  // namespace tevra::watch
