/*
 * Works out a user's base folders from the environment: the XDG variable if it holds an absolute
 * path, else a fixed folder under HOME. Nothing is created or checked on disk.
 */
#include "platform/folders.h"

#include <cstdlib>

namespace tevra::platform {
namespace {

struct FolderSpec {
  const char* variable;
  const char* home_default;
};

FolderSpec spec_of(UserFolder folder) {
  switch (folder) {
    case UserFolder::config:
      return {"XDG_CONFIG_HOME", ".config"};
    case UserFolder::data:
      return {"XDG_DATA_HOME", ".local/share"};
    case UserFolder::cache:
      return {"XDG_CACHE_HOME", ".cache"};
    case UserFolder::state:
      return {"XDG_STATE_HOME", ".local/state"};
  }
  // Reached only by a value outside the enumerators.
  return {"XDG_CONFIG_HOME", ".config"};
}

}  // namespace

Result<std::filesystem::path> base_folder(UserFolder folder) {
  const FolderSpec spec = spec_of(folder);
  // A relative XDG value is invalid by the base-directory rules and is ignored.
  if (const char* value = std::getenv(spec.variable); value && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  // An empty HOME fails here too, as its first character is the terminator.
  if (!home || home[0] != '/') return err("could not determine the home directory");
  return std::filesystem::path(home) / spec.home_default;
}

Result<std::filesystem::path> app_folder(UserFolder folder, std::string_view identifier) {
  auto base = base_folder(folder);
  if (!base) return Err{base.error()};
  // The identifier should be relative: joining an absolute path would replace the base.
  return *base / std::string(identifier);
}

}  // namespace tevra::platform
