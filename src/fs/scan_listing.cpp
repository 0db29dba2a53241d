#include "fs/scan_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "filter/staging_name.h"
#include "fs/file_time.h"
#include "platform/unique_fd.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace tevra::fs {
namespace {

struct RawEntry {
  std::string name;  // the name's bytes
  unsigned char type = DT_UNKNOWN;
};

// Text for the page that leads back to these bytes: valid UTF-8 as it stands, anything else
// escaped, never replaced.
std::string as_text(std::string_view bytes) {
  return util::path_to_text(bytes);
}

// The platform's path joining: a separator is inserted unless the directory already ends
// with one.
std::string join_path(std::string_view directory, std::string_view name) {
  std::string joined;
  joined.reserve(directory.size() + 1 + name.size());
  joined = directory;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

__int128 nanoseconds_of(const struct timespec& time) {
  return static_cast<__int128>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Reads the whole listing of an open directory; answers 0, or the errno of a failure part-way.
int read_listing(int fd, std::vector<char>& buffer, std::vector<RawEntry>& entries) {
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), entry->d_type});
    }
  }
}

// What one entry adds to the walk, if anything. `directory_text` is the directory's path as
// text, the start of every file's absolute path.
bool classify(const QueuedDirectory& directory, std::string_view directory_text, int dir_fd,
              const RawEntry& entry, const ScanTreeConfig& config, const filter::PathFilter& filter,
              ListedEntry& out) {
  if (filter::is_staging_file_name(entry.name)) return false;
  std::string name = as_text(entry.name);
  std::string rel_path = directory.rel_path.empty() ? name : directory.rel_path + "/" + name;
  if (filter::matches_excluded_path(rel_path, {}, filter)) return false;

  unsigned char type = entry.type;
  struct stat metadata {};
  bool have_metadata = false;
  bool metadata_failed = false;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dir_fd, entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
      have_metadata = true;
      type = IFTODT(metadata.st_mode);
    } else {
      metadata_failed = true;
    }
  }
  if (type == DT_LNK) {
    out.kind = ListedEntry::Kind::link;
    out.rel_path = std::move(rel_path);
    return true;
  }
  if (type == DT_DIR) {
    std::uint32_t depth = directory.depth + 1;
    if (directory.is_root && config.root_descend_only) {
      const auto& allowed = *config.root_descend_only;
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
      depth = 0;  // a second root for the depth limit
    } else if (filter::is_in_ignored_dir(rel_path, filter)) {
      return false;
    }
    if (config.max_depth && depth >= *config.max_depth) return false;
    out.kind = ListedEntry::Kind::directory;
    out.abs_path = join_path(directory.abs_path, entry.name);
    out.rel_path = std::move(rel_path);
    out.depth = depth;
    return true;
  }

  // Only regular files count as files; a pipe, socket or device is never listed.
  if (!metadata_failed && type != DT_REG) return false;
  if (!filter::is_tracked_file_name(name, filter)) return false;
  if (!have_metadata && !metadata_failed) {
    // Read relative to the directory's descriptor: no walk of the whole path per file.
    if (::fstatat(dir_fd, entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
      have_metadata = true;
      if (!S_ISREG(metadata.st_mode)) return false;  // replaced since the listing
    } else {
      metadata_failed = true;
    }
  }
  out.kind = ListedEntry::Kind::file;
  // The separator is ASCII: the text of the joined bytes is the join of the texts.
  out.abs_path_text = join_path(directory_text, name);
  out.name = std::move(name);
  out.rel_path = std::move(rel_path);
  if (have_metadata) {
    out.metadata_read = true;
    out.mtime_ms = unix_time_ms_integer(metadata.st_mtim);
    out.size = static_cast<std::uint64_t>(metadata.st_size);
    out.inode = static_cast<std::uint64_t>(metadata.st_ino);
    out.modified = nanoseconds_of(metadata.st_mtim);
  }
  return true;
}

}  // namespace

DirectoryListing list_directory(const QueuedDirectory& directory, const ScanTreeConfig& config,
                                const filter::PathFilter& filter, std::vector<char>& buffer) {
  DirectoryListing listing;
  // Below the root a link is never followed, even one swapped in after the parent's listing.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (directory.is_root ? 0 : O_NOFOLLOW);
  platform::UniqueFd fd(::open(directory.abs_path.c_str(), flags));
  if (!fd) {
    listing.open_error = errno;
    return listing;
  }
  struct stat identity {};
  if (::fstat(fd.get(), &identity) == 0) {
    listing.identified = true;
    listing.device = identity.st_dev;
    listing.inode = identity.st_ino;
  }
  std::vector<RawEntry> entries;
  if (const int failure = read_listing(fd.get(), buffer, entries); failure != 0) {
    listing.list_error = failure;
    return listing;
  }
  // Clutter names are ASCII, so the raw bytes answer as the text would.
  listing.only_clutter = std::all_of(entries.begin(), entries.end(), [](const RawEntry& e) {
    return filter::is_os_junk_name(e.name);
  });
  std::sort(entries.begin(), entries.end(),
            [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
  const std::string directory_text = as_text(directory.abs_path);
  listing.entries.reserve(entries.size());
  for (const RawEntry& entry : entries) {
    ListedEntry listed;
    if (classify(directory, directory_text, fd.get(), entry, config, filter, listed)) {
      listing.entries.push_back(std::move(listed));
    }
  }
  return listing;
}

}  // namespace tevra::fs
