#include "render/asset_open.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fs/path_guard.h"
#include "util/utf8.h"

namespace tevra::render {
namespace {

// The path of what the descriptor refers to, as the system resolved it.
Result<std::string, int> final_path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(512, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return Err{errno};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// File systems whose open of a regular file is the kernel's own work on data it holds: no
// other process (a FUSE server) or remote peer is asked.
bool opens_without_waiting(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

AssetOpenError asset_error_from_errno(int errnum) {
  AssetOpenError error;
  error.message = fs::io_error_text(errnum);
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
      error.kind = AssetOpenError::Kind::not_found;
      break;
    case EACCES:
    case EPERM:
      error.kind = AssetOpenError::Kind::permission_denied;
      break;
    default:
      error.kind = AssetOpenError::Kind::other;
      break;
  }
  return error;
}

Result<platform::UniqueFd, AssetOpenError> open_asset_checked(const std::string& path) {
  if (fs::has_nul(path)) return Err{asset_error_from_errno(ENOENT)};
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Err{asset_error_from_errno(errno)};
  auto final_path = final_path_of(fd.get());
  if (!final_path) return Err{asset_error_from_errno(final_path.error())};
  if (!util::is_valid_utf8(*final_path)) {
    return Err{AssetOpenError{AssetOpenError::Kind::other, std::string(kAssetPathNotUtf8)}};
  }
  if (*final_path != path) {
    return Err{
        AssetOpenError{AssetOpenError::Kind::permission_denied, std::string(kAssetTargetChanged)}};
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Err{asset_error_from_errno(errno)};
  if (!S_ISREG(st.st_mode)) {
    return Err{
        AssetOpenError{AssetOpenError::Kind::permission_denied, std::string(kAssetNotRegular)}};
  }
  return fd;
}

std::optional<platform::UniqueFd> open_asset_checked_at_once(const std::string& path) {
  if (fs::has_nul(path)) return std::nullopt;
  // A path handle first: it resolves the path without opening the file itself, and fails at once
  // instead of reading a folder from the disk.
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  const platform::UniqueFd handle(
      static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
  if (!handle) return std::nullopt;
  struct stat st;
  struct statfs info;
  if (::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fstatfs(handle.get(), &info) != 0 || !opens_without_waiting(info)) {
    return std::nullopt;
  }
  // The file behind the handle, opened for reading: the handle's own link, not the path again.
  const std::string own_link = "/proc/self/fd/" + std::to_string(handle.get());
  platform::UniqueFd fd(::open(own_link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  const auto final_path = final_path_of(fd.get());
  if (!final_path || *final_path != path || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return fd;
}

Result<std::string, int> read_asset_bytes(int fd, std::uint64_t expected_size,
                                          std::uint64_t max_bytes) {
  const std::uint64_t cap = max_bytes + 1;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min(expected_size + 1, cap)));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, filled * 2 + 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tevra::render
