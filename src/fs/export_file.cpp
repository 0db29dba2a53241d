#include "fs/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>

#include "fs/binary_files.h"
#include "fs/image_policy.h"
#include "fs/path_guard.h"
#include "fs/path_locks.h"
#include "fs/staging.h"
#include "fs/text_save.h"
#include "platform/unique_fd.h"

namespace tevra::fs {
namespace {

// Links followed before giving up, as the system does.
constexpr int kMaxLinkHops = 40;

struct FinalTarget {
  std::string path;
  std::optional<struct stat> existing;  // none: nothing there yet
};

// Where writing `path` lands: the path itself, or the final target of the links it names
// (a dangling link names where its target would be created). Answers an errno on failure.
Result<FinalTarget, int> final_target(std::string path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return FinalTarget{std::move(path), std::nullopt};
      return Err{errno};
    }
    if (!S_ISLNK(st.st_mode)) return FinalTarget{std::move(path), st};
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length < 0) return Err{errno};
    if (static_cast<std::size_t>(length) >= sizeof link) return Err{ENAMETOOLONG};
    const std::string_view target(link, static_cast<std::size_t>(length));
    if (target.starts_with('/')) {
      path = std::string(target);
    } else {
      const std::string folder = parent_path(path).value_or("");
      path = (folder.empty() ? std::string() : folder + (folder.ends_with('/') ? "" : "/")) +
             std::string(target);
    }
  }
  return Err{ELOOP};
}

// Creates a fresh staging file in `folder` for the document `name`; the descriptor and the
// staging path, or the errno.
Result<std::pair<platform::UniqueFd, std::string>, int> create_staging(const std::string& folder,
                                                                       std::string_view name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string staging = folder;
    if (!staging.empty() && !staging.ends_with('/')) staging += '/';
    staging += export_staging_name(name);
    platform::UniqueFd file(::open(
        staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (file) return std::pair{std::move(file), std::move(staging)};
    if (errno != EEXIST) return Err{errno};
  }
  return Err{EEXIST};
}

// Writes and flushes the bytes into the staging file; 0 or the errno. A replaced document keeps
// its permissions (a private file stays private); a new one gets the usual mode under the umask.
int fill_staging_file(platform::UniqueFd file, const std::optional<struct stat>& replaced,
                      std::span<const std::uint8_t> bytes) {
  if (replaced) (void)::fchmod(file.get(), replaced->st_mode & 07777);
  if (const int written = write_all(file.get(), bytes); written != 0) return written;
  if (::fsync(file.get()) != 0) return errno;
  if (::close(file.release()) != 0) return errno;
  return 0;
}

void flush_folder(const std::string& folder) {
  platform::UniqueFd dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

std::string export_staging_name(std::string_view target_file_name) {
  return std::string(target_file_name) + "." + std::to_string(::getpid()) + "." +
         random_name_part() + std::string(kExportStagingSuffix);
}

Status<> write_export_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (auto guard = check_path_text(path); !guard) return guard;
  if (!is_export_extension(path) || !file_name(path)) return err(std::string(kOnlyExportsWritten));

  std::unique_lock lock(path_lock_for(path));
  auto target = final_target(std::string(path));
  if (!target) return err(io_error_text(target.error()));
  if (target->existing) {
    const struct stat& st = *target->existing;
    if (S_ISDIR(st.st_mode)) return err(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return err(std::string(kNotRegularFile));
    if (auto writable = check_writable(target->path, st); !writable) return writable;
  }
  const auto name = file_name(target->path);
  if (!name) return err(io_error_text(EISDIR));
  const std::string folder = parent_path(target->path).value_or("");

  auto staging = create_staging(folder, *name);
  if (!staging) return err(io_error_text(staging.error()));
  auto& [file, staging_path] = *staging;
  if (const int error = fill_staging_file(std::move(file), target->existing, bytes); error != 0) {
    ::unlink(staging_path.c_str());
    return err(io_error_text(error));
  }
  if (::rename(staging_path.c_str(), target->path.c_str()) != 0) {
    const int error = errno;
    ::unlink(staging_path.c_str());
    return err(io_error_text(error));
  }
  flush_folder(folder);
  return ok_status();
}

}  // namespace tevra::fs
