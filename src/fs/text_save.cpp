#include "fs/text_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fs/content_hash.h"
#include "fs/file_time.h"
#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/staging.h"
#include "fs/text_read.h"
#include "platform/unique_fd.h"
#include "util/log.h"

namespace tevra::fs {
namespace {

constexpr std::string_view kLogTarget = "app_lib::fs";
constexpr const char* kAclAttribute = "system.posix_acl_access";

std::atomic<std::uint32_t> logged_reasons{0};

// Notes whose folder was cleaned of their leftover staging files in this run, by folder
// identity (device, inode and birth time, so a reused inode is a new folder) and file name.
// A save of this process never leaves a staging file behind while the process lives, so
// listing the folder again on every save would only cost time in large folders.
constexpr std::size_t kCleanedTargetsLimit = 4096;
std::mutex cleaned_mutex;
std::unordered_set<std::string> cleaned_targets;

// The key of a note in `cleaned_targets`; none when the folder has no birth time to tell a
// reused inode apart (then the folder is cleaned on every save).
std::optional<std::string> cleaned_key(int dir_fd, std::string_view name) {
  struct statx folder;
  if (::statx(dir_fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &folder) != 0 ||
      !(folder.stx_mask & STATX_BTIME)) {
    return std::nullopt;
  }
  return std::to_string(folder.stx_dev_major) + ":" + std::to_string(folder.stx_dev_minor) + ":" +
         std::to_string(folder.stx_ino) + ":" + std::to_string(folder.stx_btime.tv_sec) + "." +
         std::to_string(folder.stx_btime.tv_nsec) + "/" + std::string(name);
}

bool already_cleaned(const std::optional<std::string>& key) {
  if (!key) return false;
  std::lock_guard lock(cleaned_mutex);
  return cleaned_targets.contains(*key);
}

void mark_cleaned(const std::optional<std::string>& key) {
  if (!key) return;
  std::lock_guard lock(cleaned_mutex);
  if (cleaned_targets.size() >= kCleanedTargetsLimit) cleaned_targets.clear();
  cleaned_targets.insert(*key);
}

std::mutex fault_mutex;
std::function<int(SaveStep)> save_fault;

int injected(SaveStep step) {
  std::lock_guard lock(fault_mutex);
  return save_fault ? save_fault(step) : 0;
}

// Errors meaning that a careful step is impossible here, not that the save failed.
bool is_fallback_error(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
    case EROFS:
    case EOPNOTSUPP:
    case ENOSYS:
    case EBUSY:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

// Errors that may pass when tried again a moment later.
bool is_transient_error(int error) {
  return error == EBUSY || error == ETXTBSY;
}

// Runs `step` (answering 0 or an errno), retrying a transient error after 10, 20 and 40 ms.
template <class F>
int with_retry(F&& step) {
  int error = step();
  for (int retry = 0; retry < 3 && is_transient_error(error); ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << retry));
    error = step();
  }
  return error;
}

struct StagingOutcome {
  enum class Kind { saved, fall_back, failed, changed };
  Kind kind;
  double mtime_ms = 0;
  InPlaceReason reason = InPlaceReason::missing_target;
  std::string error;

  static StagingOutcome saved(double time) { return {Kind::saved, time, {}, {}}; }
  static StagingOutcome failed(std::string text) { return {Kind::failed, 0, {}, std::move(text)}; }
  static StagingOutcome changed() { return {Kind::changed, 0, {}, {}}; }
};

// Whether the file `name` in the folder `dir_fd` holds the expected text: its size (when
// expected) and the content hash of its decoded text, as the reader answered it to the caller.
// A missing name, a link or anything but a regular file holds no text; errno when it cannot be
// read.
Result<bool, int> holds_expected(int dir_fd, const char* name, const ExpectedText& expected) {
  platform::UniqueFd file(
      ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return false;
    return Err{errno};
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return Err{errno};
  if (!S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (expected.size && *expected.size != size) return false;
  std::string bytes(size, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == bytes.size()) bytes.resize(bytes.size() + 4096);
    const ssize_t got = ::pread(file.get(), bytes.data() + length, bytes.size() - length,
                                static_cast<off_t>(length));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  bytes.resize(length);
  if (expected.size && *expected.size != length) return false;
  if (decodes_unchanged(bytes)) return content_hash_hex(bytes) == expected.hash;
  if (!expected.allow_not_utf8) return false;
  const std::string hash = content_hash_hex(decode_utf8_lossy(bytes).text);
  return hash == expected.hash;
}

// The same for a path.
Result<bool, int> path_holds_expected(const std::string& path, const ExpectedText& expected) {
  const std::string folder = parent_path(path).value_or(".");
  const std::string name(file_name(path).value_or(path));
  platform::UniqueFd dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err{errno};
  return holds_expected(dir.get(), name.c_str(), expected);
}

bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int exchange(int dir_fd, const std::string& a, const std::string& b) {
  return ::renameat2(dir_fd, a.c_str(), dir_fd, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The guarded replacement: the staging file `staging` (open as `staged`) takes the place of
// `name` only if what it displaces holds the expected text. The names are exchanged, so the
// displaced note is still there to look at afterwards; a note that another program wrote
// between the comparison and the exchange goes back where it was. Answers 0, kChanged, or an
// errno of the exchange; `exchanged` tells whether the names were exchanged for good (the
// displaced note, now under the staging name, is removed).
constexpr int kChanged = -1;
int exchange_guarded(int dir_fd, const std::string& staging, const std::string& name, int staged,
                     const ExpectedText& expected, bool& unsupported, bool& keep_staging) {
  if (const int error = exchange(dir_fd, staging, name); error != 0) {
    unsupported = exchange_unsupported(error);
    return error;
  }
  auto displaced = holds_expected(dir_fd, staging.c_str(), expected);
  if (displaced && *displaced) {
    ::unlinkat(dir_fd, staging.c_str(), 0);
    return 0;
  }
  // Another program wrote the note after the comparison: its text goes back under the note's
  // name. Should yet another write have replaced the saved text meanwhile, that newer text is
  // the one to keep, and the older goes.
  if (const int error = exchange(dir_fd, staging, name); error != 0) {
    // The outside text stays under the staging name rather than be removed with it.
    keep_staging = true;
    return error;
  }
  struct stat ours, there;
  if (::fstat(staged, &ours) == 0 &&
      ::fstatat(dir_fd, staging.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      (ours.st_dev != there.st_dev || ours.st_ino != there.st_ino)) {
    exchange(dir_fd, staging, name);
  }
  ::unlinkat(dir_fd, staging.c_str(), 0);
  return displaced ? kChanged : displaced.error();
}

StagingOutcome classify_save_error(int error, InPlaceReason reason) {
  if (is_fallback_error(error)) return {StagingOutcome::Kind::fall_back, 0, reason, {}};
  return StagingOutcome::failed(io_error_text(error));
}

// Writes the whole content from the start of the file; 0 or the errno.
int write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote =
        ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// Creates a fresh staging file in the folder and takes its lock; 0 or the errno.
int create_staging(int dir_fd, std::string_view target_name, std::string& staging,
                   platform::UniqueFd& file) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (const int error = injected(SaveStep::staging_creation)) return error;
    staging = unique_staging_name(target_name);
    platform::UniqueFd created(::openat(
        dir_fd, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!created) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // The lock tells other saves' clean-up that this file is in use. Where the file system
    // has no locks the save goes on without: the clean-up then only races with this save.
    while (::flock(created.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // A clean-up may have removed the name between its creation and the lock.
    struct stat opened, named;
    if (::fstat(created.get(), &opened) != 0) return errno;
    if (::fstatat(dir_fd, staging.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      continue;
    }
    file = std::move(created);
    return 0;
  }
  return EEXIST;
}

// Gives the staging file the note's owner, mode and access-control list; 0 or the errno.
int copy_metadata(int fd, const std::string& target, const struct stat& target_stat) {
  if (const int error = injected(SaveStep::metadata)) return error;
  struct stat own;
  if (::fstat(fd, &own) != 0) return errno;
  if ((own.st_uid != target_stat.st_uid || own.st_gid != target_stat.st_gid) &&
      ::fchown(fd, target_stat.st_uid, target_stat.st_gid) != 0) {
    return errno;
  }
  if (::fchmod(fd, target_stat.st_mode & 07777) != 0) return errno;
  const ssize_t size = ::getxattr(target.c_str(), kAclAttribute, nullptr, 0);
  if (size < 0) return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
  std::vector<char> acl(static_cast<std::size_t>(size));
  const ssize_t got = ::getxattr(target.c_str(), kAclAttribute, acl.data(), acl.size());
  if (got < 0) return errno;
  if (::fsetxattr(fd, kAclAttribute, acl.data(), static_cast<std::size_t>(got), 0) != 0) {
    return errno;
  }
  return 0;
}

// Removes the staging file on every way out that did not rename it over the note. Declared
// after the file's descriptor, so the name goes while the file is still locked.
class StagingName {
 public:
  StagingName(int dir_fd, const std::string& name) : dir_fd_(dir_fd), name_(name) {}
  ~StagingName() {
    if (!released_) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  void release() { released_ = true; }

 private:
  int dir_fd_;
  const std::string& name_;
  bool released_ = false;
};

StagingOutcome save_via_staging_file(const std::string& target, const struct stat& target_stat,
                                     std::string_view content, const ExpectedText* expected) {
  const std::string folder = parent_path(target).value_or(".");
  const std::string name(file_name(target).value_or(target));
  platform::UniqueFd dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return classify_save_error(errno, InPlaceReason::staging_creation_refused);

  // 1. What interrupted saves of this note left behind, once per run.
  const std::optional<std::string> key = cleaned_key(dir.get(), name);
  int error = 0;
  if (!already_cleaned(key)) {
    error = with_retry([&] {
      if (const int fault = injected(SaveStep::orphan_removal)) return fault;
      auto removed = remove_staging_orphans_in(dir.get(), name);
      return removed ? 0 : removed.error();
    });
    if (error != 0) {
      return classify_save_error(error, InPlaceReason::staging_orphan_removal_refused);
    }
    mark_cleaned(key);
  }

  // 2. A fresh staging file.
  std::string staging;
  platform::UniqueFd file;
  error = with_retry([&] { return create_staging(dir.get(), name, staging, file); });
  if (error != 0) return classify_save_error(error, InPlaceReason::staging_creation_refused);
  StagingName staging_name(dir.get(), staging);

  // 3. The note's metadata.
  error = with_retry([&] { return copy_metadata(file.get(), target, target_stat); });
  if (error != 0) return classify_save_error(error, InPlaceReason::metadata_preservation_refused);

  // 4. and 5. The text, on disk.
  error = injected(SaveStep::staging_write);
  if (error == 0) error = write_all(file.get(), content);
  if (error != 0) return StagingOutcome::failed(io_error_text(error));
  error = injected(SaveStep::staging_flush);
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (error != 0) return StagingOutcome::failed(io_error_text(error));

  // 6. The time the note will carry.
  struct stat written;
  if (::fstat(file.get(), &written) != 0) {
    return classify_save_error(errno, InPlaceReason::metadata_preservation_refused);
  }

  // 7. The replacement, then the folder on disk. A guarded save compares the note right
  // before it, under the path's lock.
  bool exchanged = false;
  if (expected) {
    error = injected(SaveStep::comparison);
    if (error != 0) return StagingOutcome::failed(io_error_text(error));
    auto same = holds_expected(dir.get(), name.c_str(), *expected);
    if (!same) return StagingOutcome::failed(io_error_text(same.error()));
    if (!*same) return StagingOutcome::changed();
    bool unsupported = false;
    bool keep_staging = false;
    error = with_retry([&] {
      if (const int fault = injected(SaveStep::replacement)) return fault;
      if (keep_staging) return error;
      return exchange_guarded(dir.get(), staging, name, file.get(), *expected, unsupported,
                              keep_staging);
    });
    if (keep_staging) staging_name.release();
    if (error == kChanged) {
      staging_name.release();
      return StagingOutcome::changed();
    }
    exchanged = error == 0;
    if (!exchanged && !unsupported) {
      return classify_save_error(error, InPlaceReason::replacement_refused);
    }
  }
  if (!exchanged) {
    error = with_retry([&] {
      if (const int fault = injected(SaveStep::replacement)) return fault;
      return ::renameat(dir.get(), staging.c_str(), dir.get(), name.c_str()) == 0 ? 0 : errno;
    });
    if (error != 0) return classify_save_error(error, InPlaceReason::replacement_refused);
  }
  staging_name.release();
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return StagingOutcome::failed(std::string(kDurabilityUnconfirmed) + io_error_text(errno));
  }
  return StagingOutcome::saved(unix_time_ms(written.st_mtim));
}

enum class Create { no, exclusive, through_link };

// Takes the file's flock for an in-place write. A save holds it only for one write and its
// flush; a lock held longer belongs to another program and is not waited for without end,
// and where the file system has no locks the write goes on without.
void lock_for_in_place_write(int fd) {
  constexpr auto kPatience = std::chrono::seconds(5);
  const auto give_up_at = std::chrono::steady_clock::now() + kPatience;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up_at) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Writes the text into the file itself. The space is reserved and the old text overwritten
// before the file is cut to length, so a failure never leaves the note empty.
Result<double> write_in_place(const std::string& path, std::string_view content, Create create,
                              int* open_error = nullptr) {
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (create == Create::exclusive) flags |= O_CREAT | O_EXCL;
  if (create == Create::through_link) flags |= O_CREAT;
  platform::UniqueFd file(::open(path.c_str(), flags, 0666));
  if (!file) {
    if (open_error) *open_error = errno;
    return err(io_error_text(errno));
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(io_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFile));
  // Two names of one file (hard links, or spellings through a linked folder) take different
  // path locks. Writers of the file itself take turns, and the size is looked at again once
  // it is this writer's turn, so a shorter text never keeps the tail of a longer one that
  // another save wrote meanwhile.
  lock_for_in_place_write(file.get());
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  const bool created_here = create == Create::exclusive;
  const auto give_up = [&](int error) {
    // A file this save created holds nothing of the user's: leave no half-written note.
    if (created_here) ::unlink(path.c_str());
    return err(io_error_text(error));
  };
  int error = injected(SaveStep::in_place_write);
  if (error == 0 && !content.empty() &&
      ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
      (errno == ENOSPC || errno == EDQUOT)) {
    error = errno;
  }
  if (error == 0) error = write_all(file.get(), content);
  if (error != 0) return give_up(error);
  if (st.st_size > static_cast<off_t>(content.size()) &&
      ::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0) {
    return err(io_error_text(errno));
  }
  if (::fsync(file.get()) != 0) {
    return err(std::string(kDurabilityUnconfirmed) + io_error_text(errno));
  }
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  return unix_time_ms(st.st_mtim);
}

Result<double> in_place(InPlaceReason reason, const std::string& path, std::string_view content,
                        Create create = Create::no, int* open_error = nullptr) {
  log_in_place_fallback_once(reason);
  return write_in_place(path, content, create, open_error);
}

// A guarded save that writes in place compares right before the write.
Status<> check_in_place(const std::string& path, const ExpectedText* expected) {
  if (!expected) return ok_status();
  if (const int error = injected(SaveStep::comparison)) return err(io_error_text(error));
  auto same = path_holds_expected(path, *expected);
  if (!same) return err(io_error_text(same.error()));
  if (!*same) return err(std::string(kChangedOnDisk));
  return ok_status();
}

Result<double> save_locked(const std::string& path, std::string_view content,
                           const ExpectedText* expected) {
  for (int round = 0;; ++round) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return err(io_error_text(errno));
      // The note the caller read is gone: that is a change too.
      if (expected) return err(std::string(kChangedOnDisk));
      int open_error = 0;
      auto written =
          in_place(InPlaceReason::missing_target, path, content, Create::exclusive, &open_error);
      // Created by someone else since the look: save it as the existing note it now is.
      if (!written && open_error == EEXIST && round == 0) continue;
      return written;
    }
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
      auto final_target = canonicalize(path);
      if (!final_target) {
        if (final_target.error() != ENOENT) return err(io_error_text(final_target.error()));
        if (expected) return err(std::string(kChangedOnDisk));
        return in_place(InPlaceReason::symbolic_link, path, content, Create::through_link);
      }
      target = std::move(*final_target);
      if (::stat(target.c_str(), &st) != 0) return err(io_error_text(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      log_in_place_fallback_once(InPlaceReason::non_regular_file);
      return err(io_error_text(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFile));
    if (auto writable = check_writable(target, st); !writable) {
      return Err{std::move(writable).error()};
    }
    if (st.st_nlink > 1) {
      if (auto same = check_in_place(target, expected); !same) return Err{std::move(same).error()};
      return in_place(InPlaceReason::multiple_hard_links, target, content);
    }
    StagingOutcome outcome = save_via_staging_file(target, st, content, expected);
    switch (outcome.kind) {
      case StagingOutcome::Kind::saved:
        return outcome.mtime_ms;
      case StagingOutcome::Kind::failed:
        return err(std::move(outcome.error));
      case StagingOutcome::Kind::changed:
        return err(std::string(kChangedOnDisk));
      case StagingOutcome::Kind::fall_back:
        if (auto same = check_in_place(target, expected); !same) {
          return Err{std::move(same).error()};
        }
        return in_place(outcome.reason, target, content);
    }
    return err("unreachable");
  }
}

}  // namespace

Status<> check_writable(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return err(io_error_text(EACCES));
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return err(io_error_text(errno));
  return ok_status();
}

std::string_view in_place_reason_text(InPlaceReason reason) {
  switch (reason) {
    case InPlaceReason::missing_target:
      return "missing target";
    case InPlaceReason::symbolic_link:
      return "symbolic link";
    case InPlaceReason::non_regular_file:
      return "non-regular file";
    case InPlaceReason::multiple_hard_links:
      return "multiple hard links";
    case InPlaceReason::staging_orphan_removal_refused:
      return "staging orphan removal refused";
    case InPlaceReason::staging_creation_refused:
      return "staging creation refused";
    case InPlaceReason::metadata_preservation_refused:
      return "metadata preservation refused";
    case InPlaceReason::replacement_refused:
      return "replacement refused after bounded retry where applicable";
  }
  return "";
}

void log_in_place_fallback_once(InPlaceReason reason) {
  const std::uint32_t bit = 1u << static_cast<int>(reason);
  // The bit is set whether or not warnings are written, so a reason is reported at most once.
  if (logged_reasons.fetch_or(bit) & bit) return;
  log::warn(kLogTarget, "local text save uses in-place compatibility branch: {}",
            in_place_reason_text(reason));
}

Result<double> write_text_file(std::string_view path, std::string_view content) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  std::unique_lock lock(path_lock_for(path));
  return save_locked(std::string(path), content, nullptr);
}

Result<SavedText> save_text_file(std::string_view path, std::string_view content,
                                 const std::optional<ExpectedText>& expected) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  std::unique_lock lock(path_lock_for(path));
  auto mtime = save_locked(std::string(path), content, expected ? &*expected : nullptr);
  if (!mtime) return Err{std::move(mtime).error()};
  return SavedText{*mtime, content_hash_hex(content), content.size()};
}

Result<double> create_text_file(std::string_view path, std::string_view content,
                                const std::optional<std::string>& root) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  if (root) {
    if (auto refused = check_no_nul(*root); !refused) return Err{std::move(refused).error()};
    auto parent = parent_path(path);
    if (!parent) return err(escapes_root_error_text());
    if (auto inside = check_inside_tracked_root(*parent, *root); !inside) {
      return Err{std::move(inside).error()};
    }
  }
  const std::string path_text(path);
  platform::UniqueFd file(
      ::open(path_text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file) return err(create_file_error_text(errno));
  if (const int error = write_all(file.get(), content); error != 0) {
    // The file is this call's own: a half-written new note would only stand in the way.
    ::unlink(path_text.c_str());
    return err(io_error_text(error));
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  return unix_time_ms(st.st_mtim);
}

void set_save_fault_for_tests(std::function<int(SaveStep)> fault) {
  std::lock_guard lock(fault_mutex);
  save_fault = std::move(fault);
}

void reset_save_state_for_tests() {
  logged_reasons = 0;
  std::lock_guard lock(cleaned_mutex);
  cleaned_targets.clear();
}

}  // namespace tevra::fs
