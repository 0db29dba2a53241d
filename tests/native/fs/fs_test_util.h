// Small helpers of the file service tests: writing and reading fixture files, and special files.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "test_support/files.h"

namespace tevra::fs::testing {

using tevra::testing::read_file;
using tevra::testing::write_file;

// Leaves a Unix socket's file at `path` (a bound socket, closed again); false when that fails.
inline bool make_socket_file(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace tevra::fs::testing
