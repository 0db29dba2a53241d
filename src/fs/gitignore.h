// The root's ".gitignore" as the folder scan's fingerprint takes it: its text, size and time,
// or why it was not read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tevra::fs {

struct GitignoreState {
  enum class Kind { not_read, absent, present };
  Kind kind = Kind::not_read;
  std::uint64_t size = 0;
  __int128 modified = 0;  // nanoseconds since the Unix epoch
  std::string text;
};

// Reads "<root>/.gitignore" when it is a regular file holding UTF-8 that did not change while
// it was read; a pipe or device of that name is never opened for a blocking read.
GitignoreState read_root_gitignore(std::string_view root);

}  // namespace tevra::fs
