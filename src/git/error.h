// The error record of the git commands and the small pieces their bodies share.
#pragma once

#include <string>
#include <string_view>

#include "command/table.h"
#include "util/result.h"

namespace tevra::git {

using command::CommandError;

template <class T>
using GitResult = Result<T, CommandError>;
using GitStatus = GitResult<Unit>;

inline constexpr std::string_view kLogTarget = "app_lib::git";

inline CommandError command_error(std::string_view code, std::string_view message) {
  return CommandError{std::string(code), std::string(message)};
}

inline Err<CommandError> fail(std::string_view code, std::string_view message) {
  return Err{command_error(code, message)};
}

inline GitStatus passed() {
  return Unit{};
}

// git_scratch_failed "could not prepare historical diff: {}".
CommandError scratch_failed_error(std::string_view os_error);
// path_not_found / file_read_failed whose message is the system's text.
CommandError path_not_found_error(std::string_view os_error);
CommandError file_read_failed_error(std::string_view os_error);

// Whether `bytes` is `text` with every line feed written as carriage return plus line feed
// (literally: a "\r\n" already in `text` stands for "\r\r\n"). Stops at the first difference.
bool equals_with_crlf(std::string_view bytes, std::string_view text);

// Logs one "[git] " warning; git's own output never goes into it.
void warn(std::string_view what);

}  // namespace tevra::git
