// The change batcher of one watch: merges classified changes into one pending batch and emits
// it 250 ms after its first entry, at once when it reaches 1024 entries, and before a rescan,
// which itself passes through unbatched. Its thread is named "fs-change-batch".
//
// Emission happens under the batch lock, so the changes of one watch leave in order; the
// emitter must therefore never wait for another thread (the program's emitter only posts to
// the main loop).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "util/result.h"
#include "watch/classify.h"

namespace tevra::watch {

class ChangeBatcher {
 public:
  using Emitter = std::function<void(const FolderChange&)>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kWindow{250};
  static constexpr std::size_t kCapacity = 1024;

  explicit ChangeBatcher(Emitter emitter, std::chrono::milliseconds window = kWindow,
                         std::size_t capacity = kCapacity);
  ~ChangeBatcher();  // stops without flush if still running
  ChangeBatcher(const ChangeBatcher&) = delete;
  ChangeBatcher& operator=(const ChangeBatcher&) = delete;

  // Starts the batch thread; fails with the system's text.
  Status<> start();

  // The event handler's side: under the batch lock, unless the batcher is closed, classifies
  // with `classify` and merges what it answers.
  void handle(const std::function<std::optional<FolderChange>()>& classify);

  // Merges one change (takes the batch lock).
  void merge(FolderChange change);

  // Closes the batcher, emits (flush) or drops the pending batch, and waits for the thread.
  void stop(bool flush);

 private:
  struct PendingBatch {
    std::string folder_id;
    std::string kind;
    Clock::time_point deadline;
    std::set<std::string> paths, asset_paths, directory_paths, content_parent_paths;
    std::size_t size() const {
      return paths.size() + asset_paths.size() + directory_paths.size() +
             content_parent_paths.size();
    }
  };

  void merge_locked(FolderChange change);
  void flush_locked();
  void emit_locked(const FolderChange& change);
  void run();

  Emitter emitter_;
  const std::chrono::milliseconds window_;
  const std::size_t capacity_;

  std::mutex mutex_;  // the batch lock
  std::condition_variable wake_;
  std::optional<PendingBatch> pending_;  // guarded by mutex_
  bool closed_ = false;                  // guarded by mutex_
  std::thread thread_;
};

}  // namespace tevra::watch
