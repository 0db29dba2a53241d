#include "watch/watcher.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "fs/path_guard.h"
#include "watch/classify.h"
#include "watch/empty_dirs.h"
#include "watch/inotify_notifier.h"

namespace tevra::watch {
namespace {

// What the event handler works with; shared by the notifier's sink and its skip test, both of
// which run on the notifier's thread (the skip test also once in `watch`, before it starts).
struct HandlerContext {
  std::string root;
  std::string folder_id;
  WatchFilter filter;
};

bool is_existing_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

struct WatcherRegistry::FolderWatch {
  std::string canonical_root;
  std::shared_ptr<ChangeBatcher> batcher;
  std::shared_ptr<EmptyDirSet> empty_dirs;
  std::unique_ptr<Notifier> notifier;

  // The batch thread first, so that nothing more reaches the page; then the notifier.
  void stop(bool flush) {
    batcher->stop(flush);
    notifier.reset();
  }
};

WatcherRegistry::Lock::Lock(WatcherRegistry& registry)
    : registry_(registry), lock_(registry.mutex_), exceptions_(std::uncaught_exceptions()) {}

WatcherRegistry::Lock::~Lock() {
  if (std::uncaught_exceptions() > exceptions_) registry_.poisoned_ = true;
}

WatcherRegistry::WatcherRegistry(NotifierFactory notifier_factory)
    : notifier_factory_(notifier_factory ? std::move(notifier_factory)
                                         : inotify_notifier_factory()) {}

WatcherRegistry::~WatcherRegistry() {
  std::lock_guard lock(mutex_);
  for (auto& [id, watch] : watches_) watch->stop(false);
}

Status<> WatcherRegistry::watch_folder(const std::string& folder_id, const std::string& path,
                                       WatchFilter filter, ChangeBatcher::Emitter emitter) {
  // Everything slow happens before the registry's lock is taken.
  if (auto checked = fs::check_path_text(path); !checked) return checked;
  if (!is_existing_directory(path)) return err(std::string(kNotADirectory));
  filter.compile_exclusions();
  auto canonical = fs::canonicalize(path);
  if (!canonical) return err(fs::io_error_text(canonical.error()));
  const std::string root = std::move(*canonical);
  auto members = collect_empty_dirs(filter.empty_dirs, root);
  if (!members) return err(std::move(members).error());
  auto empty_dirs = filter.empty_dir_set;
  if (auto replaced = replace_empty_dirs(*empty_dirs, std::move(*members)); !replaced) {
    return replaced;
  }

  auto context = std::make_shared<HandlerContext>();
  context->root = root;
  context->folder_id = folder_id;
  context->filter = std::move(filter);

  Lock lock(*this);
  if (poisoned_) return err(std::string(kRegistryPoisoned));

  auto batcher = std::make_shared<ChangeBatcher>(std::move(emitter));
  if (auto started = batcher->start(); !started) return started;

  NotifySink sink = [context, batcher](Result<NotifyEvent> delivered) {
    if (!delivered) return;  // the notifier's own trouble is not the page's
    batcher->handle([&] {
      return convert_notify_event(*delivered, context->root, context->filter, context->folder_id);
    });
  };
  // Inside an ignored or excluded directory every change is discarded, and its parent step
  // stops at once, so such directories need no watch of their own.
  SkipDirectory skip = [context](std::string_view relative) {
    return filter::is_in_ignored_dir(relative, context->filter) ||
           filter::matches_excluded_path(relative, {}, context->filter);
  };
  auto notifier = notifier_factory_(std::move(sink), std::move(skip));
  if (!notifier) {
    batcher->stop(false);
    return err(std::move(notifier).error());
  }
  if (auto watching = (*notifier)->watch(root); !watching) {
    notifier->reset();
    batcher->stop(false);
    return watching;
  }

  auto watch = std::make_unique<FolderWatch>();
  watch->canonical_root = root;
  watch->batcher = std::move(batcher);
  watch->empty_dirs = std::move(empty_dirs);
  watch->notifier = std::move(*notifier);
  auto& slot = watches_[folder_id];
  std::unique_ptr<FolderWatch> previous = std::exchange(slot, std::move(watch));
  // The old watch's pending changes still reach the page, then it stops.
  if (previous) previous->stop(true);
  return ok_status();
}

Status<> WatcherRegistry::unwatch_folder(const std::string& folder_id) {
  Lock lock(*this);
  if (poisoned_) return err(std::string(kRegistryPoisoned));
  const auto found = watches_.find(folder_id);
  if (found == watches_.end()) return ok_status();
  std::unique_ptr<FolderWatch> watch = std::move(found->second);
  watches_.erase(found);
  watch->stop(false);
  return ok_status();
}

Status<> WatcherRegistry::update_empty_dirs(const std::string& folder_id,
                                            const std::vector<std::string>& dirs) {
  Lock lock(*this);
  if (poisoned_) return err(std::string(kRegistryPoisoned));
  const auto found = watches_.find(folder_id);
  if (found == watches_.end()) return ok_status();
  auto members = collect_empty_dirs(dirs, found->second->canonical_root);
  if (!members) return err(std::move(members).error());
  return replace_empty_dirs(*found->second->empty_dirs, std::move(*members));
}

std::size_t WatcherRegistry::size() {
  std::lock_guard lock(mutex_);
  return watches_.size();
}

}  // namespace tevra::watch
