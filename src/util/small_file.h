// Replaces a small run-time file atomically through a temporary file beside it, named with
// the suffix ".tmp". Errors read "failed to create the <noun> directory: ...",
// "failed to write the temporary <noun>: ..." and "failed to replace the <noun>: ...".
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tevra::util {

Status<> replace_small_file(const std::filesystem::path& target, std::string_view bytes,
                            std::string_view noun);

}  // namespace tevra::util
