#include "fs/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "fs/path_guard.h"
#include "platform/unique_fd.h"
#include "util/siphash.h"

namespace tevra::fs {
namespace {

std::uint64_t random_word() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  // No entropy yet (early boot): a counter mixed with the clock and the process still differs
  // between concurrent saves, which is all the name needs.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
}

std::string digest_part(std::string_view target_file_name) {
  return util::hex16(fnv1a64(target_file_name));
}

// Deletes one candidate unless a running save holds it. Answers 0 or the errno of the
// deletion.
int remove_if_abandoned(int dir_fd, const char* name) {
  platform::UniqueFd file(
      ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT) return 0;
    // A symbolic link carrying a staging name was never a save's file: the name alone is ours.
    if (errno != ELOOP) return errno;
    return ::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  // Held by a running save (or not lockable at all): not an orphan to judge.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  // The name must still be the file we locked; a save may have replaced it meanwhile.
  struct stat opened, named;
  if (::fstat(file.get(), &opened) != 0) return errno;
  if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return 0;
  if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string fixed_staging_name(std::string_view target_file_name) {
  return std::string(kStagingPrefix) + digest_part(target_file_name) + std::string(kStagingSuffix);
}

std::string unique_staging_name(std::string_view target_file_name) {
  return std::string(kStagingPrefix) + digest_part(target_file_name) + "-" + random_name_part() +
         std::string(kStagingSuffix);
}

std::string random_name_part() {
  return util::hex16(random_word());
}

bool is_staging_name_of(std::string_view name, std::string_view target_file_name) {
  if (!is_staging_file_name(name)) return false;
  const std::string digest = digest_part(target_file_name);
  const std::string_view digits = name.substr(kStagingPrefix.size(), 16);
  if (digits.size() != digest.size()) return false;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    char c = digits[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != digest[i]) return false;
  }
  return true;
}

Result<Unit, int> remove_staging_orphans_in(int dir_fd, std::string_view target_file_name) {
  const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return Err{errno};
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    const int error = errno;
    ::close(listing_fd);
    return Err{error};
  }
  int first_error = 0;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (is_staging_name_of(name, target_file_name)) {
      const int removed = remove_if_abandoned(dir_fd, entry->d_name);
      if (removed != 0 && first_error == 0) first_error = removed;
    }
    errno = 0;
  }
  const int listing_error = errno;
  ::closedir(dir);
  if (first_error != 0) return Err{first_error};
  if (listing_error != 0) return Err{listing_error};
  return Unit{};
}

Result<Unit, int> remove_staging_orphan(std::string_view target_path) {
  if (has_nul(target_path)) return Err{EINVAL};
  auto name = file_name(target_path);
  auto parent = parent_path(target_path);
  if (!name || !parent) return Err{ENOENT};
  const std::string folder = parent->empty() ? "." : *parent;
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err{errno};
  return remove_staging_orphans_in(dir.get(), *name);
}

}  // namespace tevra::fs
