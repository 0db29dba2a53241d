// The permission authority of window "main": which plugin commands its pages may call.
#pragma once

#include <memory>
#include <string_view>

#include "shell/context.h"
#include "util/result.h"

namespace tevra::config {

Result<std::shared_ptr<const shell::PermissionAuthority>> build_permission_authority(
    std::string_view capability_json);

}  // namespace tevra::config
