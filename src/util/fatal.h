// Programming errors that must stop the process at once.
#pragma once

#include <string_view>

namespace tevra {

[[noreturn]] void fatal(std::string_view message);

}  // namespace tevra
