/*
 * Builds the git commands' error records from a fixed code and the system's text, writes their
 * warnings to the log, and compares bytes with CRLF text without making a converted copy.
 */
#include "git/error.h"

#include "util/log.h"

namespace tevra::git {

CommandError scratch_failed_error(std::string_view os_error) {
  return command_error("git_scratch_failed",
                       "could not prepare historical diff: " + std::string(os_error));
}

CommandError path_not_found_error(std::string_view os_error) {
  return command_error("path_not_found", os_error);
}

CommandError file_read_failed_error(std::string_view os_error) {
  return command_error("file_read_failed", os_error);
}

bool equals_with_crlf(std::string_view bytes, std::string_view text) {
  std::size_t at = 0;
  for (const char c : text) {
    if (c == '\n') {
      // `at` never exceeds the size, so the subtraction cannot wrap around.
      if (bytes.size() - at < 2 || bytes[at] != '\r' || bytes[at + 1] != '\n') return false;
      at += 2;
    } else {
      if (at >= bytes.size() || bytes[at] != c) return false;
      at += 1;
    }
  }
  // Bytes left over mean a difference: "a\r\nb" is not "a\n".
  return at == bytes.size();
}

void warn(std::string_view what) {
  log::warn(kLogTarget, "[git] {}", what);
}

}  // namespace tevra::git
