#include "fs/probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fs/file_time.h"
#include "fs/path_guard.h"
#include "fs/staging.h"
#include "fs/text_read.h"
#include "util/path_text.h"

namespace tevra::fs {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_not_found(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// The metadata with links followed; none for "not found".
Result<std::optional<struct stat>> probe(std::string_view path) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) == 0) return std::optional<struct stat>(st);
  if (is_not_found(errno)) return std::optional<struct stat>();
  return err(io_error_text(errno));
}

}  // namespace

Result<bool> file_exists(std::string_view path) {
  auto st = probe(path);
  if (!st) return Err{std::move(st).error()};
  return st->has_value() && S_ISREG((*st)->st_mode);
}

Result<bool> dir_exists(std::string_view path) {
  auto st = probe(path);
  if (!st) return Err{std::move(st).error()};
  return st->has_value() && S_ISDIR((*st)->st_mode);
}

bool path_exists(std::string_view path) {
  if (!check_path_text(path)) return false;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

Result<std::string> canonical_path_text(std::string_view path) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  auto canonical = canonicalize_allowing_missing(path);
  if (!canonical) return err(std::string(kNotCanonicalizable));
  // A name that is not UTF-8 comes back escaped, so that the answer still names this file.
  return util::path_to_text(*canonical);
}

Result<std::vector<bool>> canonical_files_present(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto refused = check_no_nul(path); !refused) return Err{std::move(refused).error()};
  }
  std::vector<bool> present;
  present.reserve(paths.size());
  for (const std::string& path : paths) {
    auto exists = file_exists(path);
    if (!exists) return Err{std::move(exists).error()};
    if (!*exists) {
      present.push_back(false);
      continue;
    }
    auto canonical = canonical_path_text(path);
    if (!canonical) return Err{std::move(canonical).error()};
    present.push_back(comparable_path_text(util::text_to_path(*canonical)) ==
                      comparable_path_text(path));
  }
  return present;
}

Result<std::vector<DirEntryInfo>> read_dir(std::string_view path) {
  if (auto refused = check_path_text(path); !refused) return Err{std::move(refused).error()};
  std::unique_ptr<DIR, DirCloser> dir(::opendir(std::string(path).c_str()));
  if (!dir) return err(io_error_text(errno));
  const int dir_fd = ::dirfd(dir.get());
  std::vector<DirEntryInfo> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return err(io_error_text(errno));
      break;
    }
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == ".." || is_staging_file_name(raw)) continue;
    // What the listing says is trusted where it is definite; a regular file is looked at
    // for its time, and an unknown kind for what it is.
    unsigned char type = entry->d_type;
    struct stat st;
    bool have_stat = false;
    if (type == DT_UNKNOWN || type == DT_REG) {
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since the listing named it
        return err(io_error_text(errno));
      }
      have_stat = true;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISLNK(st.st_mode) ? DT_LNK
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_FIFO;  // some special file; which one does not matter
    }
    DirEntryInfo info;
    info.name = util::path_to_text(raw);
    info.is_dir = type == DT_DIR;
    // A pipe, socket or device is neither: the page must not offer it as a note it can
    // never open.
    info.is_file = type == DT_REG;
    if (info.is_file && have_stat) {
      info.mtime_ms = unix_time_ms_integer(st.st_mtim);
      info.size = static_cast<std::uint64_t>(st.st_size);
      info.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    entries.push_back(std::move(info));
  }
  return entries;
}

}  // namespace tevra::fs
