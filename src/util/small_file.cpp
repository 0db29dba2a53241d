/*
 * Writes the new content to a temporary file, flushes it and renames it over the target, so a
 * reader opening the target finds the old or the new content, not a half-written one. Each step
 * must succeed before the next starts, and the first failure comes back as error text.
 */
#include "util/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/os_error.h"

namespace tevra::util {
namespace {

Status<> write_all(const std::filesystem::path& path, std::string_view bytes) {
  // O_TRUNC clears a temporary file left over from an earlier run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err(last_os_error_text());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close(), which may overwrite errno.
      const std::string text = last_os_error_text();
      ::close(fd);
      return err(text);
    }
    // write() may accept only part of the bytes; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // The descriptor is closed whether or not the flush worked.
  const bool synced = ::fsync(fd) == 0;
  const std::string sync_error = synced ? std::string() : last_os_error_text();
  const bool closed = ::close(fd) == 0;
  if (!synced) return err(sync_error);
  if (!closed) return err(last_os_error_text());
  return ok_status();
}

}  // namespace

Status<> replace_small_file(const std::filesystem::path& target, std::string_view bytes,
                            std::string_view noun) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) {
    return err("failed to create the " + std::string(noun) +
               " directory: " + os_error_text(ec.value()));
  }
  std::filesystem::path temporary = target;
  // Appended to the whole name, so "a.json" gives "a.json.tmp" in the same directory, which keeps
  // rename() within one file system.
  temporary += ".tmp";
  if (auto written = write_all(temporary, bytes); !written) {
    return err("failed to write the temporary " + std::string(noun) + ": " + written.error());
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string text = last_os_error_text();
    ::unlink(temporary.c_str());
    return err("failed to replace the " + std::string(noun) + ": " + text);
  }
  return ok_status();
}

}  // namespace tevra::util
