#include "util/os_error.h"

#include <cerrno>
#include <cstring>

namespace tevra::util {

std::string os_error_text(int errnum) {
  char buffer[256];
  // The GNU variant may answer a static string instead of filling the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace tevra::util
