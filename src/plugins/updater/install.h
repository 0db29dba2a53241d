// Puts a verified package in place of the program: written to a staging file beside the
// program, flushed to disk, made executable and renamed over it, so the program is either the
// old file or the new one, never a mix. Anything that fails leaves the old program untouched.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tevra::plugins::updater {

Status<> install_program(const std::filesystem::path& package,
                         const std::filesystem::path& program);

}  // namespace tevra::plugins::updater
