// Creating a folder with its missing parents (`fs_create_dir_all`): an existing folder is
// success; with a tracked root the folder must lie inside it (it need not exist yet).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::fs {

Status<> create_dir_all(std::string_view path, const std::optional<std::string>& root);

}  // namespace tevra::fs
