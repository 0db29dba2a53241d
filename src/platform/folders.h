// Per-user folders of the application: XDG base directories joined with its identifier.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tevra::platform {

enum class UserFolder {
  config,  // $XDG_CONFIG_HOME: window state, markers
  data,    // $XDG_DATA_HOME: the web view's storage
  cache,   // $XDG_CACHE_HOME
  state,   // $XDG_STATE_HOME: the log
};

// The base folder itself, without the identifier.
Result<std::filesystem::path> base_folder(UserFolder folder);

// The base folder joined with the application identifier.
Result<std::filesystem::path> app_folder(UserFolder folder, std::string_view identifier);

}  // namespace tevra::platform
