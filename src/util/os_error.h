// The text of a system error: "<description> (os error N)".
#pragma once

#include <string>

namespace tevra::util {

std::string os_error_text(int errnum);

// The text of the calling thread's current errno.
std::string last_os_error_text();

}  // namespace tevra::util
