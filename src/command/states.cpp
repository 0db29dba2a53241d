/*
 * Turns a type's mangled name into readable text, as the state registry's fatal messages use it.
 */
#include "command/states.h"

#include <cxxabi.h>

#include <cstdlib>

namespace tevra::command {

std::string readable_type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates with malloc, and free accepts the null it returns on failure.
  std::free(demangled);
  return name;
}

}  // namespace tevra::command
