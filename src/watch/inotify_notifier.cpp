#include "watch/inotify_notifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/unique_fd.h"
#include "util/log.h"
#include "util/os_error.h"

namespace tevra::watch {
namespace {

constexpr std::string_view kLogTarget = "app_lib::watcher";

constexpr int kMoveHalfWaitMs = 20;

// Only what changes a tree: no reads, opens or closes.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// While the root is gone: a directory on its path appearing, or the watched ancestor going.
constexpr std::uint32_t kReturnMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

bool is_real_directory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory that holds `path` ("/" for a child of the root directory).
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string read_limit(const char* file) {
  std::ifstream in(file);
  std::string value;
  if (in >> value) return value;
  return "unknown";
}

std::string watch_limit_text() {
  return "cannot watch the folder: the per-user limit of inotify watches is reached "
         "(fs.inotify.max_user_watches = " +
         read_limit("/proc/sys/fs/inotify/max_user_watches") +
         "); raise the limit or watch a smaller folder";
}

std::string instance_limit_text() {
  return "cannot watch the folder: the per-user limit of inotify instances is reached "
         "(fs.inotify.max_user_instances = " +
         read_limit("/proc/sys/fs/inotify/max_user_instances") +
         "); close other programs that watch files or raise the limit";
}

class InotifyNotifier final : public Notifier {
 public:
  InotifyNotifier(platform::UniqueFd inotify, platform::UniqueFd stop, NotifySink sink,
                  SkipDirectory skip)
      : inotify_(std::move(inotify)),
        stop_(std::move(stop)),
        sink_(std::move(sink)),
        skip_(std::move(skip)) {}

  ~InotifyNotifier() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // The eventfd counter cannot overflow from one write; a failure leaves nothing to do.
      [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
      thread_.join();
    }
  }

  Status<> watch(const std::string& root) override {
    if (thread_.joinable()) return err("the notifier already watches a folder");
    root_ = root;
    const int wd = add_watch(root_);
    if (wd < 0) {
      if (-wd == ENOSPC) return err(watch_limit_text());
      return err(util::os_error_text(-wd));
    }
    root_wd_ = wd;
    if (auto walked = add_subdirectories(root_, nullptr); !walked) return walked;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return err(util::os_error_text(e.code().value()));
    }
    pthread_setname_np(thread_.native_handle(), "fs-notify");
    return ok_status();
  }

 private:
  // The new watch descriptor, or minus the errno. A directory reached again below itself (a
  // bind mount of an ancestor) answers -ELOOP and keeps the name it is watched under; walking
  // into it would never end and would report its changes under ever longer names.
  int add_watch(const std::string& dir) {
    const int wd = inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
    if (wd < 0) return -errno;
    const auto [known, inserted] = dirs_.try_emplace(wd, dir);
    if (!inserted && known->second != dir) {
      if (dir.starts_with(known->second + "/") && same_directory(known->second, dir)) {
        return -ELOOP;
      }
      known->second = dir;  // a stale name, after a rename that went unseen
    }
    return wd;
  }

  static bool same_directory(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  std::string_view relative(std::string_view path) const {
    if (path.size() <= root_.size()) return {};
    std::string_view rest = path.substr(root_.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest;
  }

  // Watches every directory below `dir` (whose own watch exists). With `created`, every entry
  // found is also reported as a create: the entries of a directory that has just appeared were
  // made before its watch could see them. A full watch table fails the walk; directories that
  // vanished or cannot be read meanwhile are left out.
  Status<> add_subdirectories(const std::string& dir, std::vector<NotifyEvent>* created) {
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
      const std::string current = std::move(pending.back());
      pending.pop_back();
      platform::UniqueFd fd(
          ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) continue;
      DIR* listing = ::fdopendir(fd.get());
      if (listing == nullptr) continue;
      const int dir_fd = fd.release();
      (void)dir_fd;  // owned by the listing from here on
      std::vector<std::string> subdirectories;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info {};
          is_dir = ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(info.st_mode);
        }
        const std::string path = join(current, name);
        if (created != nullptr) {
          NotifyEvent event;
          event.kind = EventKind::create;
          event.sub_kind = is_dir ? SubKind::folder : SubKind::file;
          event.paths.push_back(path);
          created->push_back(std::move(event));
        }
        if (is_dir) subdirectories.push_back(path);
      }
      ::closedir(listing);
      for (std::string& sub : subdirectories) {
        if (skip_ && skip_(relative(sub))) continue;
        const int wd = add_watch(sub);
        if (wd == -ENOSPC) return err(watch_limit_text());
        if (wd == -ENOMEM) return err(util::os_error_text(ENOMEM));
        if (wd < 0) continue;  // gone, replaced by a file, or unreadable
        pending.push_back(std::move(sub));
      }
    }
    return ok_status();
  }

  // A directory appeared (created, or moved in): watch it and what it holds, and report what
  // it holds as created.
  void watch_new_directory(const std::string& path) {
    if (skip_ && skip_(relative(path))) return;
    const int wd = add_watch(path);
    Status<> walked = ok_status();
    std::vector<NotifyEvent> created;
    if (wd == -ENOSPC) {
      walked = err(watch_limit_text());
    } else if (wd >= 0) {
      walked = add_subdirectories(path, &created);
    }
    for (NotifyEvent& event : created) sink_(std::move(event));
    if (!walked) {
      // Changes below this directory would go unseen: say so once, and have the page read the
      // whole tree again rather than trust a partial watch.
      if (!limit_logged_) {
        log::warn(kLogTarget, "watching {} is incomplete: {}", root_, walked.error());
        limit_logged_ = true;
      }
      deliver_rescan();
    }
  }

  // A directory left the tree: its watches (and those below it) would report under a name
  // that no longer exists there.
  void forget_directory(const std::string& path) {
    const std::string prefix = path + "/";
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (it->first != root_wd_ && (it->second == path || it->second.starts_with(prefix))) {
        inotify_rm_watch(inotify_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A directory was renamed inside the tree: its watches stay and report under the new name.
  // Answers whether the directory had a watch of its own.
  bool rename_directory(const std::string& from, const std::string& to) {
    const std::string prefix = from + "/";
    bool watched = false;
    for (auto& [wd, dir] : dirs_) {
      if (dir == from) {
        dir = to;
        watched = true;
      } else if (dir.starts_with(prefix)) {
        dir = to + dir.substr(from.size());
      }
    }
    return watched;
  }

  // The pending half of a directory rename that found no other half: it left the tree.
  void settle_pending_move() {
    if (!pending_move_) return;
    forget_directory(pending_move_->path);
    pending_move_.reset();
  }

  void deliver_rescan() {
    NotifyEvent event;
    event.rescan = true;
    sink_(std::move(event));
  }

  void deliver(EventKind kind, SubKind sub_kind, bool rename, std::string path) {
    NotifyEvent event;
    event.kind = kind;
    event.sub_kind = sub_kind;
    event.rename = rename;
    event.paths.push_back(std::move(path));
    sink_(std::move(event));
  }

  void handle(const inotify_event& raw) {
    if ((raw.mask & IN_Q_OVERFLOW) != 0) {
      deliver_rescan();
      if (awaiting_) {
        // The root's return may be among the lost events: look for it again.
        inotify_rm_watch(inotify_.get(), awaiting_->wd);
        awaiting_.reset();
        approach_root();
        return;
      }
      // Directories made while events were lost have no watch yet.
      if (auto walked = add_subdirectories(root_, nullptr); !walked && !limit_logged_) {
        log::warn(kLogTarget, "watching {} is incomplete: {}", root_, walked.error());
        limit_logged_ = true;
      }
      return;
    }
    if (awaiting_ && raw.wd == awaiting_->wd) {
      handle_awaiting(raw);
      return;
    }
    // The two halves of a rename share a cookie and follow each other in the queue.
    if (pending_move_ && !((raw.mask & IN_MOVED_TO) != 0 && raw.cookie == pending_move_->cookie)) {
      settle_pending_move();
    }
    const auto found = dirs_.find(raw.wd);
    if ((raw.mask & IN_IGNORED) != 0) {
      if (found != dirs_.end()) dirs_.erase(found);
      // The root's watch ended without its removal being seen (its file system went away).
      if (raw.wd == root_wd_) {
        deliver(EventKind::remove, SubKind::folder, false, root_);
        root_gone();
      }
      return;
    }
    if (found == dirs_.end()) return;  // a watch removed a moment ago
    const bool is_dir = (raw.mask & IN_ISDIR) != 0;
    if (raw.len == 0 || raw.name[0] == '\0') {
      // Events about a watched directory itself repeat what its parent reports, except for the
      // root, whose parent is not watched.
      if (raw.wd == root_wd_ && (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 && !awaiting_) {
        deliver(EventKind::remove, SubKind::folder, false, root_);
        root_gone();
      }
      return;
    }
    std::string path = join(found->second, raw.name);
    const SubKind sub_kind = is_dir ? SubKind::folder : SubKind::file;
    if ((raw.mask & IN_CREATE) != 0) {
      deliver(EventKind::create, sub_kind, false, path);
      if (is_dir) watch_new_directory(path);
    } else if ((raw.mask & IN_DELETE) != 0) {
      deliver(EventKind::remove, sub_kind, false, std::move(path));
    } else if ((raw.mask & IN_MOVED_FROM) != 0) {
      if (is_dir) pending_move_ = PendingMove{raw.cookie, path};
      deliver(EventKind::modify, SubKind::any, true, std::move(path));
    } else if ((raw.mask & IN_MOVED_TO) != 0) {
      deliver(EventKind::modify, SubKind::any, true, path);
      if (is_dir && pending_move_) {
        const bool watched = rename_directory(pending_move_->path, path);
        pending_move_.reset();
        // A directory skipped under its old name (ignored or excluded) has no watches to carry
        // over; under its new name it may need them.
        if (!watched) watch_new_directory(path);
      } else if (is_dir) {
        watch_new_directory(path);  // new to the tree, like a created one
      }
    } else if ((raw.mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
      deliver(EventKind::modify, SubKind::any, false, std::move(path));
    }
  }

  // The root was removed or moved away. Its watches go (a moved root would go on reporting
  // under the old name), and the deepest directory left on its path is watched for the next
  // name down, until the root is there again.
  void root_gone() {
    settle_pending_move();
    for (const auto& [wd, dir] : dirs_) inotify_rm_watch(inotify_.get(), wd);
    dirs_.clear();
    root_wd_ = -1;
    approach_root();
  }

  void approach_root() {
    for (;;) {
      std::string dir = root_;
      while (dir != "/" && !is_real_directory(dir)) dir = parent_of(dir);
      if (dir == root_) {
        const int failure = root_returned();
        if (failure == 0) return;
        if (failure == ENOENT || failure == ENOTDIR) continue;  // gone again already
        log::warn(kLogTarget, "{} came back but cannot be watched: {}", root_,
                  util::os_error_text(failure));
        deliver_rescan();
        return;
      }
      const int wd = inotify_add_watch(inotify_.get(), dir.c_str(), kReturnMask);
      if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;  // went meanwhile: look again
        // Nothing on the root's path can be watched: say so once; the page's own checks are
        // all that is left.
        log::warn(kLogTarget, "cannot wait for {} to come back: {}", root_,
                  util::last_os_error_text());
        return;
      }
      const std::size_t from = dir == "/" ? 1 : dir.size() + 1;
      const std::size_t to = root_.find('/', from);
      awaiting_ = Awaiting{wd, dir, root_.substr(from, to == std::string::npos ? to : to - from)};
      // The next directory may have appeared before the watch existed.
      if (!is_real_directory(join(dir, awaiting_->next))) return;
      inotify_rm_watch(inotify_.get(), wd);
      awaiting_.reset();
    }
  }

  void handle_awaiting(const inotify_event& raw) {
    const bool gone = (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
    const bool arrived = (raw.mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
                         (raw.mask & IN_ISDIR) != 0 && raw.len > 0 && awaiting_->next == raw.name;
    if (!gone && !arrived) return;
    if ((raw.mask & IN_IGNORED) == 0) inotify_rm_watch(inotify_.get(), awaiting_->wd);
    awaiting_.reset();
    approach_root();
  }

  // The root is a directory again: watch it and everything in it, and report it and what it
  // holds as created. Answers 0, or the errno of a failure to watch it.
  int root_returned() {
    const int wd = add_watch(root_);
    if (wd < 0) return -wd;
    root_wd_ = wd;
    deliver(EventKind::create, SubKind::folder, false, root_);
    std::vector<NotifyEvent> created;
    Status<> walked = add_subdirectories(root_, &created);
    for (NotifyEvent& event : created) sink_(std::move(event));
    if (!walked) {
      if (!limit_logged_) {
        log::warn(kLogTarget, "watching {} is incomplete: {}", root_, walked.error());
        limit_logged_ = true;
      }
      deliver_rescan();
    }
    return 0;
  }

  // Reads what the queue holds; false when the thread must end.
  bool read_events(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(inotify_.get(), buffer, size);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        sink_(err(util::last_os_error_text()));
        return false;
      }
      if (got == 0) return true;
      for (ssize_t at = 0; at < got;) {
        const auto* raw = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*raw);
        at += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
      }
    }
  }

  void run() {
    alignas(inotify_event) char buffer[65536];
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
      // A rename's second half may still be on its way; wait a moment for it before taking
      // the directory for gone.
      const int timeout = pending_move_ ? kMoveHalfWaitMs : -1;
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        sink_(err(util::last_os_error_text()));
        return;
      }
      if (ready == 0) {
        settle_pending_move();
        continue;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
      if (!read_events(buffer, sizeof buffer)) return;
    }
  }

  platform::UniqueFd inotify_;
  platform::UniqueFd stop_;
  NotifySink sink_;
  SkipDirectory skip_;
  std::string root_;
  int root_wd_ = -1;  // -1 while the root is gone
  // While the root is gone: the watch on the deepest directory left on its path, and the name
  // below it that leads to the root.
  struct Awaiting {
    int wd;
    std::string dir;
    std::string next;
  };
  std::optional<Awaiting> awaiting_;
  bool limit_logged_ = false;
  struct PendingMove {
    std::uint32_t cookie;
    std::string path;
  };
  std::optional<PendingMove> pending_move_;  // a directory's IN_MOVED_FROM awaiting its half
  // Watch descriptor to the directory it watches. Filled by `watch` before the thread starts,
  // then used by the thread alone.
  std::unordered_map<int, std::string> dirs_;
  std::thread thread_;
};

}  // namespace

NotifierFactory inotify_notifier_factory() {
  return [](NotifySink sink, SkipDirectory skip) -> Result<std::unique_ptr<Notifier>> {
    platform::UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) {
      if (errno == EMFILE) return err(instance_limit_text());
      return err(util::last_os_error_text());
    }
    platform::UniqueFd stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stop) return err(util::last_os_error_text());
    return std::unique_ptr<Notifier>(std::make_unique<InotifyNotifier>(
        std::move(inotify), std::move(stop), std::move(sink), std::move(skip)));
  };
}

}  // namespace tevra::watch
