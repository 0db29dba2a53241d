#include "fs/create_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "fs/path_guard.h"

namespace tevra::fs {
namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 or the errno; parents first, as far as they are missing.
int make_directories(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error = errno;
  if (error == EEXIST) return is_directory(path) ? 0 : EEXIST;
  if (error != ENOENT) return error;
  auto parent = parent_path(path);
  if (!parent || *parent == path) return error;
  if (const int parent_error = make_directories(*parent); parent_error != 0) return parent_error;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // Made by someone else in the meantime is as good.
  return errno == EEXIST && is_directory(path) ? 0 : errno;
}

}  // namespace

Status<> create_dir_all(std::string_view path, const std::optional<std::string>& root) {
  if (auto refused = check_path_text(path); !refused) return refused;
  if (root) {
    if (auto refused = check_no_nul(*root); !refused) return refused;
    if (auto inside = check_inside_tracked_root(path, *root); !inside) return inside;
  }
  // "/a/b/." and "/a//b" name the folder "/a/b": create that one.
  std::string folder = joined_components(path);
  if (folder.empty()) folder.push_back('.');
  if (const int error = make_directories(folder); error != 0) {
    return err(io_error_text(error));
  }
  return ok_status();
}

}  // namespace tevra::fs
