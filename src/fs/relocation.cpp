#include "fs/relocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "fs/file_time.h"
#include "fs/path_guard.h"

namespace tevra::fs {
namespace {

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the placeholder at `to` when it is still the one claimed (a folder only when empty).
void release_placeholder(const std::string& to, const struct stat& claimed) {
  struct stat now;
  if (::lstat(to.c_str(), &now) != 0 || !same_entry(now, claimed)) return;
  if (S_ISDIR(claimed.st_mode)) {
    ::rmdir(to.c_str());
  } else {
    ::unlink(to.c_str());
  }
}

// Some("<parent>") with "\" and '"' escaped, or None.
std::string parent_debug_text(const std::optional<std::string>& parent) {
  if (!parent) return "None";
  std::string out = "Some(\"";
  for (const char c : *parent) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\")";
}

bool same_components(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  const PathParts pa = split_path(*a);
  const PathParts pb = split_path(*b);
  return pa.absolute == pb.absolute && pa.components == pb.components;
}

}  // namespace

namespace detail {

int rename_by_claiming_target(const std::string& from, const std::string& to, bool use_hard_link) {
  struct stat source;
  if (::lstat(from.c_str(), &source) != 0) return errno;
  const bool directory = S_ISDIR(source.st_mode);
  if (!directory && use_hard_link) {
    // A second name for the file is created only where no entry exists; then the old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      const int error = errno;
      ::unlink(to.c_str());  // the new name only; the file keeps its old one
      return error;
    }
    const int error = errno;
    // Hard links refused by the file system or its policy: claim the name instead.
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) return error;
  }
  // Claim the name with an empty entry of our own, then rename over that entry only.
  struct stat claimed;
  if (directory) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    if (::lstat(to.c_str(), &claimed) != 0) return errno;
  } else {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const int described = ::fstat(fd, &claimed);
    const int error = errno;
    ::close(fd);
    if (described != 0) return error;
  }
  // The claimed entry must still be ours: whatever another writer put there is never replaced.
  struct stat current;
  if (::lstat(to.c_str(), &current) != 0 || !same_entry(current, claimed)) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  release_placeholder(to, claimed);
  // Someone put an entry into the claimed folder meanwhile: theirs stays, and the target exists.
  if (error == ENOTEMPTY) error = EEXIST;
  return error;
}

}  // namespace detail

Status<> rename_without_replace(std::string_view from, std::string_view to,
                                std::string_view exists_message) {
  if (has_nul(from) || has_nul(to)) return err(std::string(kMoveNulRejected));
  const std::string source(from);
  const std::string target(to);
  int error = 0;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    // EINVAL: the file system does not know the flag (or a folder would move into itself,
    // which the fallback's rename refuses the same way); ENOSYS: the kernel lacks renameat2.
    if (error == EINVAL || error == ENOSYS) {
      error = detail::rename_by_claiming_target(source, target, true);
    }
  }
  if (error == 0) return ok_status();
  if (error == EEXIST) return err(std::string(exists_message));
  return err(io_error_text(error));
}

Result<EntryKind, int> entry_kind(std::string_view path, bool follow) {
  if (has_nul(path)) return Err{EINVAL};
  const std::string text(path);
  struct stat st;
  const int status = follow ? ::stat(text.c_str(), &st) : ::lstat(text.c_str(), &st);
  if (status != 0) return Err{errno};
  if (S_ISREG(st.st_mode)) return EntryKind::regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  return EntryKind::other;
}

Result<double> modification_time_answer(std::string_view path) {
  if (has_nul(path)) return err(io_error_text(EINVAL));
  const std::string text(path);
  struct stat st;
  if (::stat(text.c_str(), &st) != 0) return err(io_error_text(errno));
  return unix_time_ms(st.st_mtim);
}

Status<> check_same_directory(std::string_view from, std::string_view to) {
  const std::optional<std::string> from_parent = parent_path(from);
  const std::optional<std::string> to_parent = parent_path(to);
  if (same_components(from_parent, to_parent)) return ok_status();
  return err("rename rejected: source and target must be in the same directory (source parent " +
             parent_debug_text(from_parent) + ", target parent " + parent_debug_text(to_parent) +
             ")");
}

}  // namespace tevra::fs
