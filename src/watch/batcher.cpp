/*
 * Gathers folder changes into one pending batch, which callers of handle and merge fill and a
 * background thread sends once its deadline has passed. Both sides work on pending_ under mutex_,
 * and the methods ending in _locked expect the caller to hold it. A batch to be sent goes through
 * flush_locked, which turns its sets back into a FolderChange for emit_locked. start launches the
 * thread; stop closes the batcher and joins it.
 */
#include "watch/batcher.h"

#include <pthread.h>

#include <system_error>

#include "util/log.h"
#include "util/os_error.h"

namespace tevra::watch {

ChangeBatcher::ChangeBatcher(Emitter emitter, std::chrono::milliseconds window,
                             std::size_t capacity)
    : emitter_(std::move(emitter)), window_(window), capacity_(capacity) {}

ChangeBatcher::~ChangeBatcher() {
  stop(false);
}

Status<> ChangeBatcher::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // thread_ is still not joinable here, so a later stop skips the join.
    return err(util::os_error_text(e.code().value()));
  }
  // Linux allows a thread name of 15 characters plus the terminator, and this one uses all 15.
  pthread_setname_np(thread_.native_handle(), "fs-change-batch");
  return ok_status();
}

void ChangeBatcher::handle(const std::function<std::optional<FolderChange>()>& classify) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (std::optional<FolderChange> change = classify()) merge_locked(std::move(*change));
}

void ChangeBatcher::merge(FolderChange change) {
  std::lock_guard lock(mutex_);
  merge_locked(std::move(change));
}

void ChangeBatcher::merge_locked(FolderChange change) {
  if (change.kind == "rescan") {
    flush_locked();
    emit_locked(change);
    return;
  }
  const bool was_pending = pending_.has_value();
  if (pending_ && pending_->kind != change.kind) pending_->kind = "other";

  const auto add = [&](std::vector<std::string>& entries,
                       std::set<std::string> PendingBatch::*into) {
    for (std::string& entry : entries) {
      // Checked for each entry, because a flush further down can empty pending_ in mid-loop. The
      // folder id and kind are copied, not moved, since the same change may have to open a second
      // batch.
      if (!pending_) {
        pending_.emplace();
        pending_->folder_id = change.folder_id;
        pending_->kind = change.kind;
        pending_->deadline = Clock::now() + window_;
      }
      ((*pending_).*into).insert(std::move(entry));
      // With an empty start and a capacity of 1024, 1500 distinct paths are emitted at the 1024th
      // and the other 476 open a new batch. Repeats within one set do not count.
      if (pending_->size() >= capacity_) flush_locked();
    }
  };
  add(change.paths, &PendingBatch::paths);
  add(change.asset_paths, &PendingBatch::asset_paths);
  add(change.directory_paths, &PendingBatch::directory_paths);
  add(change.content_parent_paths, &PendingBatch::content_parent_paths);

  // A batch that replaced an earlier one needs no wake: the thread sleeps at most until the older
  // deadline, then finds the new one and waits again.
  if (!was_pending && pending_) wake_.notify_all();
}

void ChangeBatcher::flush_locked() {
  if (!pending_) return;
  PendingBatch batch = std::move(*pending_);
  pending_.reset();
  FolderChange change;
  change.folder_id = std::move(batch.folder_id);
  change.kind = std::move(batch.kind);
  // The sets keep byte order, which is the order the page receives.
  change.paths.assign(batch.paths.begin(), batch.paths.end());
  change.asset_paths.assign(batch.asset_paths.begin(), batch.asset_paths.end());
  change.directory_paths.assign(batch.directory_paths.begin(), batch.directory_paths.end());
  change.content_parent_paths.assign(batch.content_parent_paths.begin(),
                                     batch.content_parent_paths.end());
  emit_locked(change);
}

void ChangeBatcher::emit_locked(const FolderChange& change) {
  // A failed emission loses this batch only; the watch goes on.
  try {
    emitter_(change);
  } catch (const std::exception& e) {
    log::warn("app_lib::watcher", "could not emit fs:change for folder {}: {}", change.folder_id,
              e.what());
  }
}

void ChangeBatcher::run() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (!pending_) {
      wake_.wait(lock);
    } else if (Clock::now() >= pending_->deadline) {
      flush_locked();
    } else {
      const Clock::time_point deadline = pending_->deadline;  // the batch may go while waiting
      wake_.wait_until(lock, deadline);
    }
  }
}

void ChangeBatcher::stop(bool flush) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (flush) {
      flush_locked();
    } else {
      pending_.reset();
    }
    wake_.notify_all();
  }
  // Joined after the lock is released, because the thread must take mutex_ again to leave its
  // wait. After a first stop the thread is no longer joinable, so the destructor can call stop
  // again.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tevra::watch
