#include "fs/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "fs/binary_files.h"
#include "fs/image_policy.h"
#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "platform/unique_fd.h"

namespace tevra::fs {
namespace {

// Creates the staging file exclusively, writes and flushes the bytes. Answers 0 or errno.
// A replaced document keeps its permissions (a private file stays private); a new one gets
// the usual mode under the umask.
int write_staging_file(const std::string& staging, const std::string& target,
                       std::span<const std::uint8_t> bytes) {
  platform::UniqueFd file(::open(
      staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file) return errno;
  struct stat replaced;
  if (::lstat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    (void)::fchmod(file.get(), replaced.st_mode & 07777);
  }
  if (const int written = write_all(file.get(), bytes); written != 0) return written;
  if (::fsync(file.get()) != 0) return errno;
  if (::close(file.release()) != 0) return errno;
  return 0;
}

void flush_folder(const std::string& path) {
  const auto parent = parent_path(path);
  const std::string folder = !parent || parent->empty() ? "." : *parent;
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

std::optional<std::string> export_staging_path(std::string_view path) {
  const auto name = file_name(path);
  const auto parent = parent_path(path);
  if (!name || !parent) return std::nullopt;
  std::string staging = *parent;
  if (!staging.empty() && staging.back() != '/') staging += '/';
  staging.append(*name);
  staging += "." + std::to_string(::getpid()) + std::string(kExportStagingSuffix);
  return staging;
}

Status<> write_export_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (auto guard = check_path_text(path); !guard) return guard;
  if (!is_export_extension(path)) return err(std::string(kOnlyExportsWritten));

  std::unique_lock lock(path_lock_for(path));
  const auto staging = export_staging_path(path);
  if (!staging) return err(std::string(kOnlyExportsWritten));
  const std::string target(path);
  if (const int error = write_staging_file(*staging, target, bytes); error != 0) {
    // Also clears a staging file left by an earlier run that blocked the exclusive create.
    ::unlink(staging->c_str());
    return err(io_error_text(error));
  }
  if (::rename(staging->c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(staging->c_str());
    return err(io_error_text(error));
  }
  flush_folder(target);
  return ok_status();
}

}  // namespace tevra::fs
