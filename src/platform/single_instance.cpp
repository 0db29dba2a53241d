/*
 * Decides by a file lock which process is the first copy, and carries one JSON message from a
 * later process to it over a Unix stream socket. acquire_or_forward either returns a guard that
 * owns the lock and the listening socket, or, when the lock is taken, sends through forward and
 * returns an empty pointer. After listen, a thread runs accept_loop, which reads a message to its
 * end, answers one byte and hands the decoded start to the callback on that same thread. release
 * ends that thread through a flag and a pipe, then gives up the socket and the lock.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "util/os_error.h"

namespace tevra::platform {
namespace {

// Limit in bytes for one message in accept_loop: exactly 4194304 is still decoded, one byte more
// is dropped.
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;

// mkdir makes only the last component, so the parent must exist. An existing folder is accepted
// here and judged by the checks below: mode 0700 passes, 0755 fails because 0755 & 0077 is 0055.
Status<> owner_only_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return err("cannot create " + folder.string() + ": " + util::last_os_error_text());
  }
  struct stat info;
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &info) != 0) return err(util::last_os_error_text());
  // Another user's folder, or a link planted in a shared place, must not be used.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
    return err(folder.string() + " is not a private folder of this user");
  }
  return ok_status();
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// send may take only part of the bytes, so the rest is sent again until none is left. MSG_NOSIGNAL
// makes a closed peer an ordinary error; without it SIGPIPE could end the process.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Only a failed connect is tried again, 50 times with 100 ms between, so about five seconds. Once
// connected, the outcome is final and the message is not sent twice.
Status<> forward(const std::filesystem::path& socket_path, const SecondStart& self) {
  const std::string message = encode_second_start(self);
  std::string last_error;
  // The first copy may still be setting its socket up: try for a few seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(util::last_os_error_text());
    const sockaddr_un address = socket_address(socket_path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The message has no length in front: closing the sending side is what marks its end for
      // accept_loop, which would otherwise wait for its receive timeout.
      const bool sent = write_all(fd, message);
      ::shutdown(fd, SHUT_WR);
      char ack;
      (void)::recv(fd, &ack, 1, 0);  // wait until the first copy has read everything
      ::close(fd);
      if (sent) return ok_status();
      return err("the running copy did not take the arguments");
    }
    // Read before close, which may change errno.
    last_error = util::last_os_error_text();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err("cannot reach the running copy: " + last_error);
}

}  // namespace

// The runtime folder already belongs to one user. The temporary folder is shared, so the user id
// goes into the name there, such as "app-1000" for the identifier "app". A relative
// XDG_RUNTIME_DIR is ignored.
Result<std::filesystem::path> instance_folder(std::string_view identifier) {
  std::filesystem::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / std::string(identifier);
  } else {
    folder = std::filesystem::temp_directory_path() /
             (std::string(identifier) + "-" + std::to_string(::getuid()));
  }
  if (auto made = owner_only_folder(folder); !made) return Err{made.error()};
  return folder;
}

std::string encode_second_start(const SecondStart& start) {
  nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
  // Arguments may hold any bytes, and dump throws on invalid UTF-8 by default; the replace handler
  // substitutes such bytes instead.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one argument that is not a string refuses the whole message. Parsing is told not
// to throw, so broken or empty text comes back as a discarded value.
Result<SecondStart> decode_second_start(std::string_view text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return err("not a second-start message");
  SecondStart start;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return err("not a second-start message");
  }
  for (const auto& arg : *args) {
    if (!arg.is_string()) return err("not a second-start message");
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

SingleInstanceGuard::SingleInstanceGuard(int lock_fd, int listen_fd,
                                         std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
}

// release does not join when it runs on the acceptor thread, so the join is made up here, before
// the pipe that thread polls is closed. The guard must therefore not be destroyed on its own
// acceptor thread.
SingleInstanceGuard::~SingleInstanceGuard() {
  release();
  if (acceptor_.joinable()) acceptor_.join();
  for (int& fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

Result<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire_or_forward(
    const std::filesystem::path& folder, const SecondStart& self) {
  const std::filesystem::path lock_path = folder / "instance.lock";
  const std::filesystem::path socket_path = folder / "instance.sock";
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return err("cannot open the instance lock: " + util::last_os_error_text());
  // The kernel drops this lock when its holder ends, even by a crash, so a lock file left on disk
  // blocks nobody. Only the holder goes on to remove the old socket file, which would make bind
  // fail.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (auto sent = forward(socket_path, self); !sent) return Err{sent.error()};
    return std::unique_ptr<SingleInstanceGuard>();
  }
  ::unlink(socket_path.c_str());  // left over by a copy that crashed
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    ::close(lock_fd);
    return err("cannot create the instance socket: " + util::last_os_error_text());
  }
  const sockaddr_un address = socket_address(socket_path);
  if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    // Kept before the two close calls, which may change errno.
    const std::string text = util::last_os_error_text();
    ::close(listen_fd);
    ::close(lock_fd);
    return err("cannot listen on the instance socket: " + text);
  }
  ::chmod(socket_path.c_str(), 0600);
  return std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(lock_fd, listen_fd, socket_path));
}

// Call it once: assigning to a running std::thread ends the program. The callback is stored before
// the thread starts, so the thread sees it without a lock.
void SingleInstanceGuard::listen(std::function<void(SecondStart)> on_second_start) {
  on_second_start_ = std::move(on_second_start);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Serves one client at a time. The callback runs after the client has been answered and closed, so
// a slow one does not hold up that sender, only the next.
void SingleInstanceGuard::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listening socket is touched, because a callback that called release has
    // already closed it.
    if (released_.load() || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only this user's own copies may hand over paths.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid()) {
      ::close(client);
      continue;
    }
    // The limit is for each recv, not the whole message. After five silent seconds the loop
    // decodes what it has, and a message cut short fails to parse.
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      message.append(buffer, static_cast<std::size_t>(n));
      if (message.size() > kMaxMessage) break;
    }
    (void)::send(client, "k", 1, MSG_NOSIGNAL);
    ::close(client);
    if (message.size() > kMaxMessage) continue;
    if (auto start = decode_second_start(message); start && on_second_start_) {
      on_second_start_(std::move(*start));
    }
  }
}

void SingleInstanceGuard::release() {
  // Only the first call does the work, so the destructor may call this again after an explicit
  // release.
  if (released_.exchange(true)) return;
  if (wake_pipe_[1] >= 0) (void)::write(wake_pipe_[1], "x", 1);
  // A callback may call release on the acceptor thread, and a thread cannot join itself; the loop
  // then ends at its next check of the flag.
  if (acceptor_.joinable() && acceptor_.get_id() != std::this_thread::get_id()) acceptor_.join();
  // The socket file goes before the lock. In the other order a new copy could take the lock and
  // bind its own socket, and this unlink would remove that one.
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // drops the lock
    lock_fd_ = -1;
  }
}

}  // namespace tevra::platform
