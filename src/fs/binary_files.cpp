#include "fs/binary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "fs/image_policy.h"
#include "fs/path_guard.h"
#include "platform/unique_fd.h"

namespace tevra::fs {
namespace {

constexpr std::size_t kCopyChunk = 65536;

// Reads up to `size` bytes, retrying an interrupted read. Answers the count or -errno.
ssize_t read_some(int fd, std::uint8_t* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// The new file `path`, created exclusively: an existing entry, a dangling link included, is
// "file already exists".
Result<platform::UniqueFd> create_new_file(std::string_view path) {
  const std::string text(path);
  platform::UniqueFd file(
      ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file) return err(create_file_error_text(errno));
  return file;
}

// Closes the new file; when writing failed (`error` non-zero) or the close reports a late
// write error, removes the new file again (only if the name still holds it) and answers the
// error text.
Status<> finish_new_file(std::string_view path, platform::UniqueFd file, int error) {
  struct stat written;
  const bool described = ::fstat(file.get(), &written) == 0;
  // close() is where a network file system reports a write that did not reach the server.
  if (::close(file.release()) != 0 && error == 0) error = errno;
  if (error == 0) return ok_status();
  const std::string text(path);
  struct stat named;
  if (described && ::lstat(text.c_str(), &named) == 0 && named.st_dev == written.st_dev &&
      named.st_ino == written.st_ino) {
    ::unlink(text.c_str());
  }
  return err(io_error_text(error));
}

// The parent of a new file inside the tracked folder; a path without one escapes it.
Status<> check_new_file_parent(std::string_view path, std::string_view root) {
  const auto parent = parent_path(path);
  if (!parent) return err(escapes_root_error_text());
  return check_inside_tracked_root(*parent, root);
}

}  // namespace

std::string image_too_large_text(std::uint64_t max_bytes) {
  return "image exceeds the maximum size: " + std::to_string(max_bytes) + " bytes";
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace detail {

Result<std::vector<std::uint8_t>> read_limited(int fd, std::uint64_t expected_size,
                                               std::uint64_t max_bytes) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(expected_size, max_bytes)));
  std::size_t filled = 0;
  for (;;) {
    if (filled < bytes.size()) {
      const ssize_t n = read_some(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0) return err(io_error_text(static_cast<int>(-n)));
      if (n == 0) break;  // the file shrank: what it holds now is the image
      filled += static_cast<std::size_t>(n);
      continue;
    }
    // All the bytes the size promised are in. The file may have grown meanwhile: read what
    // follows, but never past the limit (one byte beyond it only tells that it is too large).
    std::array<std::uint8_t, kCopyChunk> chunk;
    const std::uint64_t room = max_bytes - filled;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), room + 1));
    const ssize_t n = read_some(fd, chunk.data(), want);
    if (n < 0) return err(io_error_text(static_cast<int>(-n)));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > room) return err(image_too_large_text(max_bytes));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace detail

Result<std::vector<std::uint8_t>> read_binary_file(std::string_view path,
                                                   const std::vector<std::string>& roots,
                                                   std::uint64_t max_bytes) {
  auto canonical = check_image_asset_path(path, roots);
  if (!canonical) return Err{std::move(canonical).error()};
  if (max_bytes == 0) return err(std::string(kMaxBytesZero));

  // Non-blocking, so that a pipe put in the image's place meanwhile cannot stall the read.
  platform::UniqueFd file(
      ::open(canonical->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) return err(io_error_text(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return err(io_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kOnlyRegularImageAssets));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return err(image_too_large_text(max_bytes));

  return detail::read_limited(file.get(), size, max_bytes);
}

Status<> write_binary_file(std::string_view path, std::span<const std::uint8_t> bytes,
                           std::string_view root) {
  if (auto text = check_no_nul(path); !text) return text;
  if (auto text = check_no_nul(root); !text) return text;
  if (auto network = check_network_image_path(path, {std::string(root)}); !network) {
    return network;
  }
  if (auto guard = check_path_text(path); !guard) return guard;
  if (!is_image_extension(path)) return err(std::string(kOnlyImagesWritten));
  if (auto inside = check_new_file_parent(path, root); !inside) return inside;

  auto file = create_new_file(path);
  if (!file) return Err{std::move(file).error()};
  const int written = write_all(file->get(), bytes);
  return finish_new_file(path, std::move(*file), written);
}

Status<> copy_file(std::string_view src, std::string_view dest, std::string_view root) {
  // Every path argument is refused for a NUL before the first look at the disk.
  for (const std::string_view text : {src, dest, root}) {
    if (auto refused = check_no_nul(text); !refused) return refused;
  }
  if (auto network = check_network_image_path(dest, {std::string(root)}); !network) {
    return network;
  }
  if (auto guard = check_path_text(src); !guard) return guard;
  if (auto guard = check_path_text(dest); !guard) return guard;
  if (!is_image_extension(src) || !is_image_extension(dest)) {
    return err(std::string(kOnlyImagesCopied));
  }
  auto canonical = canonicalize(src);
  if (!canonical) return err(io_error_text(canonical.error()));
  if (!is_image_extension(*canonical)) return err(std::string(kOnlyImagesCopied));
  struct stat st;
  if (::lstat(canonical->c_str(), &st) != 0) return err(io_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kOnlyRegularImagesCopied));
  if (auto inside = check_new_file_parent(dest, root); !inside) return inside;

  platform::UniqueFd source(
      ::open(canonical->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!source) return err(io_error_text(errno));
  if (::fstat(source.get(), &st) != 0) return err(io_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(std::string(kOnlyRegularImagesCopied));

  auto target = create_new_file(dest);
  if (!target) return Err{std::move(target).error()};
  std::array<std::uint8_t, kCopyChunk> chunk;
  int error = 0;
  for (;;) {
    const ssize_t n = read_some(source.get(), chunk.data(), chunk.size());
    if (n < 0) {
      error = static_cast<int>(-n);
      break;
    }
    if (n == 0) break;
    error = write_all(target->get(), std::span(chunk.data(), static_cast<std::size_t>(n)));
    if (error != 0) break;
  }
  return finish_new_file(dest, std::move(*target), error);
}

}  // namespace tevra::fs
