/*
 * Swaps the program file by building the replacement under a temporary name in the same folder and
 * renaming it into place. The order of copying, setting the mode, syncing, closing and renaming
 * matters, because the new file must be complete on disk before it takes the program's name. Each
 * failure after the staging file is created and before the rename succeeds goes through one helper
 * that removes it.
 */
#include "plugins/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace tevra::plugins::updater {
namespace {

std::string failure(const std::string& what, int error) {
  return "the update could not be installed: " + what + ": " + std::strerror(error) +
         " (os error " + std::to_string(error) + ")";
}

// Closes its descriptor on scope exit; a negative value from a failed open is held harmlessly.
// release() hands the descriptor out for callers that need the result of close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Gives a hidden name such as ".app.1234.0123456789abcdef.update". Two 32-bit values of eight hex
// digits each plus the terminator fill the 17 characters.
std::string staging_name(const std::filesystem::path& program) {
  std::random_device random;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
  return "." + program.filename().string() + "." + std::to_string(::getpid()) + "." + suffix +
         ".update";
}

Status<> copy_all(int from, int to) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return ok_status();
    if (got < 0) {
      if (errno == EINTR) continue;
      return err(failure("reading the package", errno));
    }
    // write may take less than asked: of 65536 bytes read, 40000 may go first and the remaining
    // 25536 follow from that offset.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return err(failure("writing the new program", errno));
      }
      done += put;
    }
  }
}

}  // namespace

Status<> install_program(const std::filesystem::path& package,
                         const std::filesystem::path& program) {
  // A bare name such as "app" has no parent path, so there is no folder to stage in.
  if (program.empty() || !program.has_parent_path()) {
    return err("the update could not be installed: the program's location is unknown");
  }
  const auto folder = program.parent_path();
  Fd source(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return err(failure("opening the package", errno));
  const auto staging = folder / staging_name(program);
  Fd target(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (target.get() < 0) return err(failure("writing beside the program", errno));
  // Callers build the message from errno before this runs, so unlink cannot overwrite the error
  // being reported.
  auto discard = [&](const std::string& message) -> Status<> {
    ::unlink(staging.c_str());
    return err(message);
  };
  if (auto copied = copy_all(source.get(), target.get()); !copied) return discard(copied.error());
  // Unlike the mode given to open, fchmod is not narrowed by the umask.
  if (::fchmod(target.get(), 0755) != 0) return discard(failure("marking it executable", errno));
  if (::fsync(target.get()) != 0) return discard(failure("flushing it to disk", errno));
  // release() comes first so that the destructor does not close the same number again, which might
  // by then belong to another file.
  if (::close(target.release()) != 0) return discard(failure("closing it", errno));
  // Staging in the program's folder keeps both names on one filesystem, which an atomic rename
  // needs.
  if (::rename(staging.c_str(), program.c_str()) != 0) {
    return discard(failure("putting it in place", errno));
  }
  // The rename itself must survive a power cut, or the old program could come back.
  Fd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored because the new program is already in place by now.
  if (directory.get() >= 0) ::fsync(directory.get());
  return ok_status();
}

}  // namespace tevra::plugins::updater
