// Path texts the way the page's path helpers treat them on this system: "/" separators,
// lexical only (nothing is looked up on disk).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevra::util::posix_path {

// Drops "." components and empty ones, folds "x/.." away (".." above a relative start is
// kept, above "/" dropped) and keeps a trailing "/"; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/", then normalised; nothing at all gives ".".
std::string join(const std::vector<std::string>& parts);
// The absolute path the parts name, read from the right, starting from `cwd`.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// Everything before the last component; "." when there is none, "/" for the root.
std::string dirname(std::string_view path);
// The last component, without `suffix` when it ends with it and is not all of it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last "." of the last component on, when that "." is not its first character.
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace tevra::util::posix_path
