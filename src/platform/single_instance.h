// One running copy per user: the first copy holds a lock file and listens on a Unix socket in
// the user's runtime folder; a later copy hands its arguments and working directory to it
// over the socket and ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/result.h"

namespace tevra::platform {

struct SecondStart {
  std::vector<std::string> args;  // argument 0 first
  std::string cwd;
};

// The folder that holds the lock and the socket, owner-only.
Result<std::filesystem::path> instance_folder(std::string_view identifier);

class SingleInstanceGuard {
 public:
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // The guard when this process is the first copy, or nothing when the message was handed to
  // the running copy.
  static Result<std::unique_ptr<SingleInstanceGuard>> acquire_or_forward(
      const std::filesystem::path& folder, const SecondStart& self);

  // Calls `on_second_start` on a thread of the guard's own for every later copy.
  void listen(std::function<void(SecondStart)> on_second_start);

  // Lets a new copy become the first: the lock and the socket are given up.
  void release();

 private:
  SingleInstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void accept_loop();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(SecondStart)> on_second_start_;
  std::thread acceptor_;
  std::atomic<bool> released_{false};
};

// The wire form of a second start.
std::string encode_second_start(const SecondStart& start);
Result<SecondStart> decode_second_start(std::string_view text);

}  // namespace tevra::platform
