/*
 * Takes one consistent snapshot of a root's ignore file. The state starts as not_read and becomes
 * present only after every check has passed, so an early return never hands out partial text.
 */
#include "fs/gitignore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/file_time.h"
#include "platform/unique_fd.h"
#include "util/utf8.h"

namespace tevra::fs {

GitignoreState read_root_gitignore(std::string_view root) {
  GitignoreState state;
  std::string path(root);
  if (!path.empty() && path.back() != '/') path += '/';
  path += ".gitignore";
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    // Only a missing file counts as absent; other stat failures, such as a denied folder, stay
    // not_read.
    if (errno == ENOENT) state.kind = GitignoreState::Kind::absent;
    return state;
  }
  // Only a regular file is read: a pipe or a device must never block the scan.
  if (!S_ISREG(before.st_mode)) return state;
  // The name may have become a pipe since the stat; O_NONBLOCK keeps this open from waiting for a
  // writer.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return state;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return state;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return state;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!util::is_valid_utf8(text)) return state;
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0) return state;
  if (after.st_size != before.st_size ||
      unix_time_ns(after.st_mtim) != unix_time_ns(before.st_mtim)) {
    return state;
  }
  state.kind = GitignoreState::Kind::present;
  state.size = static_cast<std::uint64_t>(before.st_size);
  state.modified = unix_time_ns(before.st_mtim);
  state.text = std::move(text);
  return state;
}

}  // namespace tevra::fs
