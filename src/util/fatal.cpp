/*
 * Prints by explicit length, since a view may lack a terminator, then aborts.
 */
#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tevra {

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tevra
